// AmiBroker's COM automation object through IDispatch.
#include "platform/win/combroker.h"

#include "platform/processrunner.h"

#include <windows.h>

#include <ole2.h>
#include <oleauto.h>

#include <vector>

ComBroker::ComBroker()
{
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
    if (m_dispatch)
        m_dispatch->Release();
    m_dispatch = nullptr;
    if (m_comInitialized)
        CoUninitialize();
}

void ComBroker::call(const wchar_t* method, const QVariantList& arguments)
{
    if (!m_dispatch)
        return;

    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    if (FAILED(m_dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)))
        return;

    // IDispatch takes the arguments last first.
    std::vector<VARIANT> args(size_t(arguments.size()));
    for (int i = 0; i < arguments.size(); ++i) {
        VARIANT& v = args[size_t(arguments.size() - 1 - i)];
        VariantInit(&v);
        const QVariant& a = arguments.at(i);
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
    m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception, &badArgument);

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
