// Whether a Windows access list lets others read a file.
#include "platform/win/fileaccess.h"

// Walks the access list and answers true at the first entry that grants one of the read rights to
// one of the three broad groups.
bool daclLetsOthersRead(const ACL* dacl)
{
    if (!dacl)
        return true;
    const DWORD readRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Deny entries are passed over, so a list that denies Everyone and then allows Users still
        // counts as readable.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (!(allowed->Mask & readRights))
            continue;
        PSID sid = &allowed->SidStart;
        if (IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinBuiltinUsersSid)
            || IsWellKnownSid(sid, WinAuthenticatedUserSid))
            return true;
    }
    return false;
}
