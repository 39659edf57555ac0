#pragma once

#include <windows.h>

// Whether an access list lets Everyone, Users or Authenticated Users read the object it guards. A missing list
// (a NULL DACL) grants everybody everything. Entries that only pass on to a folder's contents do not count.
bool daclLetsOthersRead(const ACL* dacl);
