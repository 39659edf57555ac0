// A stand-in for AmiBroker's automation server on Windows: an in-process COM server under the ProgID
// "Broker.Application" whose object answers the five calls the program makes, by name through IDispatch, and
// journals each one with its arguments, one line per call as the call reads ("Import(0,<file>,<format>)").
// The journal is the file "brokerserver.journal" beside this DLL, written in UTF-8.
//
// regsvr32 brokerserver.dll registers it (under HKEY_CLASSES_ROOT), regsvr32 /u brokerserver.dll removes it.
#include <windows.h>

#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#include <string>
#include <vector>

namespace {

// {CF187659-A9F2-41D8-851A-6FBBC84A2C71}
const CLSID serverClsid = { 0xcf187659, 0xa9f2, 0x41d8, { 0x85, 0x1a, 0x6f, 0xbb, 0xc8, 0x4a, 0x2c, 0x71 } };
// Must spell the same id as serverClsid: registration writes this text, while DllGetClassObject
// compares the binary form. If they differed, COM would load the DLL and then be told the class is
// not available.
const wchar_t clsidText[] = L"{CF187659-A9F2-41D8-851A-6FBBC84A2C71}";
const wchar_t progId[] = L"Broker.Application";

// Set by DllMain on process attach. While it is null, GetModuleFileNameW names the host
// executable, not this DLL.
HMODULE thisModule = nullptr;
// Counts Broker objects only; the static factory is not part of it. DllCanUnloadNow reads it.
LONG liveObjects = 0;

struct Method {
    const wchar_t* name;
    DISPID id;
};
// GetIDsOfNames gives these ids out and Invoke looks them up again, so each id must stay unique.
const Method methods[]
    = { { L"LoadDatabase", 1 }, { L"Import", 2 }, { L"RefreshAll", 3 }, { L"SaveLayout", 4 }, { L"SaveDatabase", 5 } };

std::wstring modulePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A truncated path returns the full buffer size, so the buffer doubles until the result is
        // shorter: 259 characters fit in the first 260, 260 need a second round with 520. A
        // failure returns 0 and gives an empty path.
        const DWORD length = GetModuleFileNameW(thisModule, buffer.data(), DWORD(buffer.size()));
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring journalPath()
{
    std::wstring path = modulePath();
    const size_t slash = path.find_last_of(L"\\/");
    // Keeps the last separator. Without one the whole path goes, leaving a bare file name relative
    // to the current directory.
    path.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"brokerserver.journal";
}

void journal(const std::wstring& line)
{
    const std::wstring text = line + L"\n";
    // The first call only measures. Passing the length explicitly keeps a terminating null out of
    // the count, and so out of the journal.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    // Append access puts each line at the end, and OPEN_ALWAYS creates the journal anew if it was
    // deleted between calls. When opening fails the line is dropped and the automation call still
    // succeeds.
    HANDLE file = CreateFileW(journalPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring argumentText(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I4:
        return std::to_wstring(v.lVal);
    case VT_I2:
        return std::to_wstring(v.iVal);
    case VT_BSTR:
        // A null BSTR counts as an empty string. The length comes from the BSTR itself, so
        // embedded nulls survive.
        return v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
    default:
        // Other types show their number, so a boolean (VT_BOOL, 11) reads "<type 11>".
        return L"<type " + std::to_wstring(v.vt) + L">";
    }
}

class Broker : public IDispatch {
public:
    Broker() { InterlockedIncrement(&liveObjects); }
    virtual ~Broker() { InterlockedDecrement(&liveObjects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

    // Names match without regard to case. Only names[0] is a method; names after it would be named
    // arguments, so asking for more than one fails even when the method is known.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count == 0 || !names || !ids)
            return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        for (const Method& m : methods) {
            if (_wcsicmp(names[0], m.name) == 0) {
                ids[0] = m.id;
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME; // named arguments are not taken
            }
        }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT STDMETHODCALLTYPE Invoke(
        DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        const Method* method = nullptr;
        for (const Method& m : methods)
            if (m.id == id)
                method = &m;
        if (!method)
            return DISP_E_MEMBERNOTFOUND;
        // IDispatch hands the arguments last first.
        std::wstring line = std::wstring(method->name) + L"(";
        const UINT count = params ? params->cArgs : 0;
        for (UINT i = 0; i < count; ++i) {
            if (i > 0)
                line += L",";
            // For Import(0, file, format) rgvarg holds format, file, 0: with count 3, i = 0 reads
            // index 2, the 0, and i = 2 reads index 0, the format.
            line += argumentText(params->rgvarg[count - 1 - i]);
        }
        journal(line + L")");
        if (result) {
            // The caller's VARIANT is initialised without freeing earlier content. Each known
            // method answers true, whatever its arguments.
            VariantInit(result);
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }

private:
    // Starts at 1 for the creator, CreateInstance, which gives that reference up.
    LONG m_references = 1;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The one factory is static: it is never freed.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Broker* broker = new Broker();
        const HRESULT hr = broker->QueryInterface(riid, object);
        // After a successful QueryInterface the count drops from 2 to 1, the caller's. After a
        // failed one it drops from 1 to 0 and the object deletes itself.
        broker->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

// Creates the key if needed; a null name sets its default value.
bool setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr)
        != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating null: "Broker.Application" has 18
    // characters, so (18 + 1) * 2 = 38.
    const LONG status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        thisModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (!IsEqualCLSID(clsid, serverClsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() { return liveObjects == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer()
{
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + clsidText;
    // COM follows these keys from ProgID to CLSID to the DLL's path. The chain stops at the first
    // failure, and values already written stay.
    const bool ok = setValue(progId, nullptr, L"AmiBroker stand-in for tests")
        && setValue(std::wstring(progId) + L"\\CLSID", nullptr, clsidText)
        && setValue(clsidKey, nullptr, L"AmiBroker stand-in for tests")
        && setValue(clsidKey + L"\\ProgID", nullptr, progId)
        && setValue(clsidKey + L"\\InprocServer32", nullptr, modulePath())
        && setValue(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer()
{
    // Removes the key with its subkeys. Results are ignored, so unregistering an absent server
    // succeeds too.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + clsidText).c_str());
    return S_OK;
}
