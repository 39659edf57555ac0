// Reads and drives the native windows of another program in the same Wine prefix, as a user sees them: the
// installer's pages are plain Win32 controls, found here by their text.
//   wintext titles                  the titles of the visible top-level windows, one a line
//   wintext list TITLE              every control of the window whose title begins with TITLE (an installer adds
//                                   the page's name to its own): class, check state (buttons) and text
//   wintext click TITLE TEXT        presses the button with that text, as a click does
//   wintext uncheck TITLE TEXT      clears the check box with that text
//   wintext close TITLE             asks the window to close
// Exit status 0 when it was done, 1 when the window or the control was not there, 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Asked of the window itself: GetWindowText does not ask another program's windows, so an edit field's text
// would read as empty.
std::wstring textOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return std::wstring();
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(
        window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return text;
}

std::wstring classOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

void print(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    std::fputs(bytes.c_str(), stdout);
    std::fputc('\n', stdout);
}

std::vector<HWND> topLevel()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> visibleControls(HWND parent)
{
    std::vector<HWND> controls;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM list) {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    return controls;
}

HWND windowTitled(const std::wstring& title)
{
    for (HWND window : topLevel())
        if (textOf(window).compare(0, title.size(), title) == 0)
            return window;
    return nullptr;
}

HWND controlWithText(HWND window, const std::wstring& text)
{
    for (HWND control : visibleControls(window))
        if (textOf(control) == text)
            return control;
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"titles" && argc == 2) {
        for (HWND window : topLevel())
            print(textOf(window));
        return 0;
    }
    if (argc < 3)
        return 2;
    HWND window = windowTitled(argv[2]);
    if (!window)
        return 1;
    if (command == L"list" && argc == 3) {
        for (HWND control : visibleControls(window)) {
            const std::wstring kind = classOf(control);
            const bool button = kind == L"Button";
            const LRESULT checked = button ? SendMessageW(control, BM_GETCHECK, 0, 0) : 0;
            print(kind + L"\t" + (button ? std::to_wstring(checked) : L"-") + L"\t" + textOf(control));
        }
        return 0;
    }
    if (command == L"close" && argc == 3)
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (argc != 4)
        return 2;
    HWND control = controlWithText(window, argv[3]);
    if (!control)
        return 1;
    if (command == L"click") {
        // What a click tells the control's parent; needs no focus, unlike a simulated mouse press.
        const WPARAM id = MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED);
        return PostMessageW(GetParent(control), WM_COMMAND, id, reinterpret_cast<LPARAM>(control)) ? 0 : 1;
    }
    if (command == L"uncheck") {
        SendMessageW(control, BM_SETCHECK, BST_UNCHECKED, 0);
        return 0;
    }
    return 2;
}
