// AmiBroker's COM automation object through IDispatch.
#include "platform/win/combroker.h"

#include "platform/processrunner.h"

#include <windows.h>

#include <ole2.h>
#include <oleauto.h>

#include <vector>

// Drives AmiBroker through late-bound COM: the constructor joins COM on the calling thread and
// creates the automation object, and most operations pass a method name and arguments to call(),
// which looks the name up, packs the arguments, invokes the method and reports the outcome through
// noteCall(). m_dispatch is the shared switch: while it is null, call() returns at once. quit()
// clears it before ending the process, so the object cannot be used again after that.
ComBroker::ComBroker()
{
    // Any other result, such as RPC_E_CHANGED_MODE on a thread already set up as multithreaded,
    // leaves nothing to balance, so m_comInitialized stays false.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised on this thread, which still has to be balanced.
    m_comInitialized = init == S_OK || init == S_FALSE;

    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Broker.Application", &clsid)))
        return;
    void* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch, &object)))
        return;
    m_dispatch = static_cast<IDispatch*>(object);
}

ComBroker::~ComBroker()
{
    // The object has to be released before CoUninitialize(), which may unload the code behind it.
    if (m_dispatch)
        m_dispatch->Release();
    m_dispatch = nullptr;
    if (m_comInitialized)
        CoUninitialize();
}

namespace {

// Why a call did not reach AmiBroker, in words for the event log.
QString callFailure(HRESULT result, const EXCEPINFO& exception)
{
    if (result == RPC_E_DISCONNECTED || result == CO_E_OBJNOTCONNECTED
        || result == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || result == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED))
        return QStringLiteral("AmiBroker is not running (its automation server has gone)");
    if (result == DISP_E_EXCEPTION && exception.bstrDescription)
        return QStringLiteral("AmiBroker refused it: ") + QString::fromWCharArray(exception.bstrDescription);
    // The cast to unsigned keeps a negative HRESULT at eight hex digits, as in 0x80020006.
    return QStringLiteral("the call failed (HRESULT 0x%1)")
        .arg(static_cast<unsigned long>(result), 8, 16, QLatin1Char('0'));
}

} // namespace

void ComBroker::call(const wchar_t* method, const QVariantList& arguments)
{
    // Without the object nothing is called; the program says so once, when the live feed starts.
    if (!m_dispatch)
        return;

    const QByteArray callName = QString::fromWCharArray(method).toLatin1();
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    const HRESULT found = m_dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(found)) {
        noteCall(callName.constData(), false, callFailure(found, EXCEPINFO {}));
        return;
    }

    // IDispatch takes the arguments last first.
    std::vector<VARIANT> args(size_t(arguments.size()));
    for (int i = 0; i < arguments.size(); ++i) {
        // For Import with its three arguments, i = 0 (the type) lands in args[2] and i = 2 (the
        // format file) in args[0].
        VARIANT& v = args[size_t(arguments.size() - 1 - i)];
        VariantInit(&v);
        const QVariant& a = arguments.at(i);
        // Anything that is not an Int goes over as text, in a BSTR that args owns until the end of
        // the call.
        if (a.type() == QVariant::Int) {
            v.vt = VT_I4;
            v.lVal = a.toInt();
        } else {
            const QString text = a.toString();
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(text.utf16()));
        }
    }

    DISPPARAMS params = {};
    params.rgvarg = args.empty() ? nullptr : args.data();
    params.cArgs = UINT(args.size());
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    UINT badArgument = 0;
    const HRESULT invoked = m_dispatch->Invoke(
        id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception, &badArgument);
    // This comes before the clean-up because callFailure() reads exception.bstrDescription, which
    // is freed below.
    noteCall(
        callName.constData(), SUCCEEDED(invoked), SUCCEEDED(invoked) ? QString() : callFailure(invoked, exception));

    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args)
        VariantClear(&v); // frees the BSTRs
}

void ComBroker::loadDatabase(const QString& folder) { call(L"LoadDatabase", { folder }); }

void ComBroker::import(int type, const QString& file, const QString& formatFile)
{
    call(L"Import", { type, file, formatFile });
}

void ComBroker::refreshAll() { call(L"RefreshAll", {}); }

void ComBroker::saveLayout(const QString& file) { call(L"SaveLayout", { file }); }

void ComBroker::saveDatabase() { call(L"SaveDatabase", {}); }

void ComBroker::activateWindow()
{
    HWND window = FindWindowW(nullptr, L"AmiBroker");
    if (!window)
        return;
    SetForegroundWindow(window);
    ShowWindow(window, SW_SHOW);
}

// taskkill /F gives the program no chance to save, so saveDatabase() has to come first if its data
// is to be kept. With m_dispatch null the destructor does not release the object a second time.
void ComBroker::quit(int timeoutMs)
{
    // The server is about to go; later calls must not reach a dead object.
    if (m_dispatch)
        m_dispatch->Release();
    m_dispatch = nullptr;
    ProcessRunner runner;
    runner.run(QStringLiteral("taskkill"),
        { QStringLiteral("/F"), QStringLiteral("/IM"), QStringLiteral("Broker.exe"), QStringLiteral("/T") }, timeoutMs);
}
