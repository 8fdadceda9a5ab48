#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <stdexcept>

#include "ui/win32/error_box.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/wide_text.h"

namespace mirelta::ui::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"MireltaMainWindow";
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN;
/// Control identifiers start here, clear of IDOK and IDCANCEL.
constexpr int kFirstControlId = 100;
/// How far the drive box drops down, at 96 dpi.
constexpr int kDropDownHeight = 200;

int IdOf(ControlId control) { return kFirstControlId + static_cast<int>(control); }

bool IsControlId(int id) { return id >= kFirstControlId && id < kFirstControlId + static_cast<int>(kControlCount); }

ControlId ControlOf(int id) { return static_cast<ControlId>(id - kFirstControlId); }

void RegisterWindowClass(HINSTANCE instance, LRESULT(CALLBACK* procedure)(HWND, UINT, WPARAM, LPARAM)) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kWindowClass, &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                     GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
}

int ScreenDpi() {
  const WindowDc screen(nullptr);
  return GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

/// A font of the control table's at the layout's character height, in
/// pixels at the window's DPI.
OwnedFont ControlTableFont(ControlFont face, int pixel_height, bool bold) {
  LOGFONTW font{};
  font.lfHeight = -pixel_height;
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  const std::wstring name = Widened(FaceName(face));
  name.copy(font.lfFaceName, LF_FACESIZE - 1);
  return OwnedFont(CreateFontIndirectW(&font));
}

/// The window's styles and class for a control of the table.
struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD extended_style;
};

ControlClass ClassOf(const ControlRow& row) {
  switch (row.kind) {
    case ControlKind::kLabel:
      // Each label is a group of its own, as a dialog's static text is, so
      // that the arrow keys of the control before it never move into it.
      return {WC_STATICW,
              static_cast<DWORD>(SS_NOPREFIX | WS_GROUP | (row.Has(kWordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP)), 0};
    case ControlKind::kPushButton:
      // BS_NOTIFY reports the focus, which moves the default-button frame.
      return {WC_BUTTONW, BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP | WS_GROUP, 0};
    case ControlKind::kRadioButton:
      // The first button opens the window's one radio group; the checked
      // button is the group's tab stop.
      return {WC_BUTTONW, static_cast<DWORD>(BS_AUTORADIOBUTTON | (row.Has(kChecked) ? WS_TABSTOP | WS_GROUP : 0)), 0};
    case ControlKind::kCheckBox:
      return {WC_BUTTONW, static_cast<DWORD>(BS_AUTOCHECKBOX | BS_TOP | WS_TABSTOP | WS_GROUP |
                                             (row.Has(kWordWrap) ? BS_MULTILINE : 0)),
              0};
    case ControlKind::kDriveBox:
      return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 0};
    case ControlKind::kDirectoryList:
      return {WC_LISTBOXW,
              LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
              WS_EX_CLIENTEDGE};
    case ControlKind::kLog:
      return {WC_EDITW, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
              WS_EX_CLIENTEDGE};
    case ControlKind::kProgressBar:
      return {PROGRESS_CLASSW, 0, 0};
  }
  return {WC_STATICW, 0, 0};
}

/// The controls in the order the window holds them, which is the order that
/// Tab visits them: the tab order first, each control that its step's label
/// names right after that label, as screen readers look for a list's or an
/// edit control's name in the static text just before it; then the other
/// labels and the progress bar, which take no focus.
std::array<ControlId, kControlCount> CreationOrder() {
  std::array<ControlId, kControlCount> order{};
  std::size_t next = 0;
  const auto add = [&](ControlId id) {
    if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(next), id) ==
        order.begin() + static_cast<std::ptrdiff_t>(next)) {
      order[next++] = id;
    }
  };
  for (const ControlId id : kTabOrder) {
    if (RowOf(id).naming.source == NameSource::kLabel) add(RowOf(id).naming.label);
    add(id);
  }
  for (const ControlRow& row : ControlTable()) add(row.id);
  return order;
}

SIZE TextSize(HWND control, HFONT font, const std::wstring& text) {
  const WindowDc dc(control);
  const Selection selected(dc.Get(), font);
  SIZE size{};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

/// The frame of a window of the main window's style whose client area is
/// `width` by `height` pixels, centred in the work area of the screen.
RECT CentredFrame(int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const int outer_width = frame.right - frame.left;
  const int outer_height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = work.left + (work.right - work.left - outer_width) / 2;
  const int top = work.top + (work.bottom - work.top - outer_height) / 2;
  return {left, top, left + outer_width, top + outer_height};
}

}  // namespace

MainWindow::MainWindow(const std::string& start_directory) : MainWindow(ScreenDpi(), start_directory) {}

MainWindow::MainWindow(int dpi, const std::string& start_directory) : dpi_(dpi), form_(*this, start_directory) {
  // The names of the controls that show no text of their own are
  // annotations of the system's accessibility services.
  com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  void* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 &services))) {
    accessibility_ = static_cast<IAccPropServices*>(services);
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX common_controls{sizeof common_controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&common_controls);
  RegisterWindowClass(instance, &MainWindow::WindowProcedure);
  font_ = ControlTableFont(ControlFont::kMsSansSerif, Scaled(kFontPixelHeight), false);
  bold_font_ = ControlTableFont(ControlFont::kMsSansSerif, Scaled(kFontPixelHeight), true);
  true_type_font_ = ControlTableFont(ControlFont::kMicrosoftSansSerif, Scaled(kFontPixelHeight), false);

  const RECT frame = CentredFrame(Scaled(kClientWidth), Scaled(kClientHeight));
  CreateWindowExW(0, kWindowClass, Widened(kApplicationTitle).c_str(), kWindowStyle, frame.left, frame.top,
                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("The main window could not be created");
  BuildControls();
  form_.WindowCreated();
}

MainWindow::~MainWindow() {
  if (IsWindow(window_)) {
    if (accessibility_ != nullptr) {
      const MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
      for (const HWND control : controls_) {
        if (control != nullptr) accessibility_->ClearHwndProps(control, OBJID_CLIENT, CHILDID_SELF, properties, 2);
      }
    }
    DestroyWindow(window_);
  }
  if (accessibility_ != nullptr) accessibility_->Release();
  if (com_started_) CoUninitialize();
}

void MainWindow::Show(int show_command) {
  ShowWindow(window_, show_command);
  UpdateWindow(window_);
  SetFocus(ControlHandle(kFocusAtStart));
}

void MainWindow::PlaceControls() {
  if (!directory_list_) return;  // not built yet
  const int width = ClientWidth();
  const int height = ClientHeight();
  for (const ControlRow& row : ControlTable()) {
    const ControlPlace place = PlaceIn(row, width, height);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // A label that sizes itself keeps its size; a drop-down list is as
    // high as it drops.
    if (row.Has(kAutoSize)) flags |= SWP_NOSIZE;
    const int control_height = row.kind == ControlKind::kDriveBox ? Scaled(kDropDownHeight) : Scaled(place.height);
    SetWindowPos(ControlHandle(row.id), nullptr, Scaled(place.left), Scaled(place.top), Scaled(place.width),
                 control_height, flags);
  }
  directory_list_->LabelResized();
  InvalidateRect(window_, nullptr, TRUE);
}

int MainWindow::ClientWidth() const {
  RECT client{};
  GetClientRect(window_, &client);
  return MulDiv(client.right, 96, dpi_);
}

int MainWindow::ClientHeight() const {
  RECT client{};
  GetClientRect(window_, &client);
  return MulDiv(client.bottom, 96, dpi_);
}

void MainWindow::SetClientSize(int width, int height) {
  const RECT frame = CentredFrame(Scaled(width), Scaled(height));
  SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::BuildControls() {
  for (const ControlId id : CreationOrder()) controls_[static_cast<std::size_t>(id)] = MakeControl(RowOf(id));

  HWND log = ControlHandle(ControlId::memPriebeh);
  SendMessageW(log, EM_SETLIMITTEXT, 0, 0);
  const UINT tab_stop = kLogTabStopDialogUnits;
  SendMessageW(log, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tab_stop));

  drive_box_ = std::make_unique<DriveBox>(ControlHandle(ControlId::dcbDisk));
  directory_list_ = std::make_unique<DirectoryList>(
      ControlHandle(ControlId::dlbPriecinok), ControlHandle(ControlId::lblVyber), Scaled(kDirectoryListItemHeight),
      [this](const std::wstring& directory) { drive_box_->SetDriveOf(directory); });
}

HWND MainWindow::MakeControl(const ControlRow& row) {
  const ControlClass control_class = ClassOf(row);
  // A drop-down list is made as high as it drops; closed, it is as high as
  // the system makes it for the font.
  const bool drops_down = row.kind == ControlKind::kDriveBox;
  const int height = drops_down ? Scaled(kDropDownHeight) : Scaled(row.place.height);
  HWND control = CreateWindowExW(
      control_class.extended_style, control_class.name, Widened(row.caption).c_str(),
      WS_CHILD | WS_VISIBLE | control_class.style, Scaled(row.place.left), Scaled(row.place.top),
      Scaled(row.place.width), height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(row.id))),
      GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) throw std::runtime_error(std::string("The control ") + row.name + " could not be created");
  const HFONT font = FontOf(row);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  if (row.Has(kAutoSize)) {
    const SIZE text = TextSize(control, font, Widened(row.caption));
    SetWindowPos(control, nullptr, 0, 0, text.cx, text.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (row.Has(kChecked)) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
  return control;
}

HFONT MainWindow::FontOf(const ControlRow& row) const {
  if (row.font == ControlFont::kMicrosoftSansSerif) return true_type_font_.Get();
  return row.Has(kBold) ? bold_font_.Get() : font_.Get();
}

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* const created = reinterpret_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    created->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* const self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // No exception leaves for the system: it is shown, and the program goes on.
  try {
    return self->OnMessage(message, wparam, lparam);
  } catch (...) {
    ShowCurrentException(window);
    return 0;
  }
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CLOSE:
      if (form_.CloseRequested()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = static_cast<UINT>(Scaled(kDirectoryListItemHeight));
      return TRUE;
    case WM_DRAWITEM:
      if (directory_list_) directory_list_->Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_GETMINMAXINFO: {
      RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
      AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
      auto* const limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) PlaceControls();
      return 0;
    case WM_CTLCOLORSTATIC:
      return OnStaticColour(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_NEXTDLGCTL:
      MoveFocus(lparam != 0 ? reinterpret_cast<HWND>(wparam)
                            : GetNextDlgTabItem(window_, GetFocus(), wparam != 0 ? TRUE : FALSE));
      return 0;
    case DM_GETDEFID:
      return default_button_ != 0 ? MAKELRESULT(default_button_, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      default_button_ = static_cast<int>(wparam);
      return TRUE;
    case WM_ACTIVATE:
      OnActivate(LOWORD(wparam) != WA_INACTIVE);
      return 0;
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

void MainWindow::OnCommand(int id, int code) {
  if (id == IDOK) return OnEnterKey();
  if (!IsControlId(id)) return;
  const ControlId control = ControlOf(id);
  switch (RowOf(control).kind) {
    case ControlKind::kPushButton:
      if (code == BN_CLICKED) form_.ControlClicked(control);
      // As in a dialog without a default button: the push button with the
      // focus shows the default frame, and none once the focus has left.
      // The system's dialog keys ask DM_GETDEFID which button that is.
      if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
        default_button_ = code == BN_SETFOCUS ? id : 0;
        SendMessageW(ControlHandle(control), BM_SETSTYLE, code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                     TRUE);
      }
      return;
    case ControlKind::kRadioButton:
      if (code == BN_CLICKED) OnRadioClicked(control);
      return;
    case ControlKind::kCheckBox:
      if (code == BN_CLICKED) form_.ControlClicked(control);
      return;
    case ControlKind::kDriveBox:
      // While the list is dropped down, moving through it is no choice yet.
      if ((code == CBN_SELCHANGE && SendMessageW(ControlHandle(control), CB_GETDROPPEDSTATE, 0, 0) == 0) ||
          code == CBN_CLOSEUP) {
        OnDriveChosen();
      }
      return;
    case ControlKind::kDirectoryList:
      if (code == LBN_SELCHANGE) directory_list_->ChooseSelected();
      if (code == LBN_DBLCLK) directory_list_->EnterSelected();
      return;
    default:
      return;
  }
}

void MainWindow::OnRadioClicked(ControlId radio_button) {
  // The system reports a click also on the button that is checked already;
  // only a change of the checked button runs its handler.
  if (radio_button == checked_radio_) return;
  checked_radio_ = radio_button;
  form_.ControlClicked(radio_button);
}

void MainWindow::OnDriveChosen() {
  const std::wstring drive = drive_box_->Drive();
  const std::wstring& current = directory_list_->Directory();
  if (!drive.empty() && CompareStringOrdinal(drive.c_str(), 2, current.c_str(), 2, TRUE) == CSTR_EQUAL) return;
  const std::wstring directory = drive_box_->ChosenDirectory();
  if (directory.empty() || !directory_list_->SetDirectory(directory)) {
    // A drive without a readable disc: the box goes back to the list's.
    drive_box_->SetDriveOf(current);
    MessageBeep(MB_ICONWARNING);
  }
}

void MainWindow::OnEnterKey() {
  HWND focus = GetFocus();
  if (focus == ControlHandle(ControlId::dlbPriecinok)) {
    directory_list_->EnterSelected();
  } else if (focus != nullptr && GetParent(focus) == window_ &&
             (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)) != 0) {
    SendMessageW(focus, BM_CLICK, 0, 0);
  }
}

void MainWindow::MoveFocus(HWND to) {
  if (to != nullptr && IsWindowEnabled(to)) SetFocus(to);
}

void MainWindow::OnActivate(bool active) {
  if (!active) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) focus_when_inactive_ = focus;
    return;
  }
  if (focus_when_inactive_ != nullptr && IsWindow(focus_when_inactive_) && IsWindowEnabled(focus_when_inactive_)) {
    SetFocus(focus_when_inactive_);
  }
}

LRESULT MainWindow::OnStaticColour(HDC dc, HWND control) {
  // The read-only log keeps the colours of text that can be read and copied.
  const int background = control == ControlHandle(ControlId::memPriebeh) ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(background));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

void MainWindow::SetCaption(ControlId control, const std::string& caption) {
  SetWindowTextW(ControlHandle(control), Widened(caption).c_str());
}

void MainWindow::SetAccessibleName(ControlId control, const std::string& name, const std::string& description) {
  // A list or an edit control is named by the label just before it, where
  // its step's label names it; the annotation says so also to a reader that
  // does not look there, and names the controls with names of their own.
  const HWND handle = ControlHandle(control);
  // A list box and a progress bar show no window text: theirs is the name,
  // for a reader that takes it from there.
  const ControlKind kind = RowOf(control).kind;
  if (kind == ControlKind::kDirectoryList || kind == ControlKind::kProgressBar) {
    SetWindowTextW(handle, Widened(name).c_str());
  }
  if (accessibility_ == nullptr) return;
  accessibility_->SetHwndPropStr(handle, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME, Widened(name).c_str());
  if (description.empty()) {
    const MSAAPROPID property = PROPID_ACC_DESCRIPTION;
    accessibility_->ClearHwndProps(handle, OBJID_CLIENT, CHILDID_SELF, &property, 1);
  } else {
    accessibility_->SetHwndPropStr(handle, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                   Widened(description).c_str());
  }
}

bool MainWindow::IsChecked(ControlId radio_button) const {
  return SendMessageW(ControlHandle(radio_button), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::SetChecked(ControlId check_box, bool checked) {
  SendMessageW(ControlHandle(check_box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::Check(ControlId radio_button) {
  CheckRadioButton(window_, IdOf(ControlId::rbEn), IdOf(ControlId::rbSk), IdOf(radio_button));
  checked_radio_ = radio_button;
}

void MainWindow::SetEnabled(ControlId control, bool enabled) {
  HWND handle = ControlHandle(control);
  const bool had_focus = GetFocus() == handle;
  EnableWindow(handle, enabled ? TRUE : FALSE);
  // A disabled control loses the keyboard focus; it moves on to the next
  // control that takes it, so that the keyboard still reaches Stop.
  if (!enabled && had_focus) MoveFocus(GetNextDlgTabItem(window_, handle, FALSE));
}

void MainWindow::ShowProgressBusy() {
  HWND bar = ControlHandle(ControlId::pbPriebeh);
  SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) | PBS_MARQUEE);
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
}

void MainWindow::SetProgress(std::uint64_t done, std::uint64_t total) {
  HWND bar = ControlHandle(ControlId::pbPriebeh);
  SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
  SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  // The bar counts in int: a tree of more photos than that is shown in
  // steps of the same share.
  std::uint64_t step = 1;
  while (total / step > 0x7FFFFFFF) step *= 2;
  SendMessageW(bar, PBM_SETRANGE32, 0, total == 0 ? 1 : static_cast<LPARAM>(total / step));
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done / step), 0);
}

void MainWindow::ClearLog() { SetWindowTextW(ControlHandle(ControlId::memPriebeh), L""); }

void MainWindow::AppendLogLine(const std::string& line) {
  HWND log = ControlHandle(ControlId::memPriebeh);
  const int length = GetWindowTextLengthW(log);
  const std::wstring text = (length > 0 ? L"\r\n" : L"") + Widened(line);
  SendMessageW(log, EM_SETSEL, length, length);
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

std::string MainWindow::Directory() const { return Narrowed(directory_list_->Chosen()); }

void MainWindow::SetDirectory(const std::string& directory) { directory_list_->SetDirectory(Widened(directory)); }

void MainWindow::SetDriveOf(const std::string& directory) { drive_box_->SetDriveOf(Widened(directory)); }

void MainWindow::ShowErrorBox(const std::string& text) { win32::ShowErrorBox(window_, text); }

// The system's MessageBox has its own Yes and No, in the language of
// Windows, as every other program's question there.
bool MainWindow::AskYesNo(const std::string& question, const std::string&, const std::string&) {
  return MessageBoxW(window_, Widened(question).c_str(), Widened(kApplicationTitle).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void MainWindow::ProcessPendingEvents() { DispatchPendingMessages(window_); }

void MainWindow::CloseWindow() { PostMessageW(window_, WM_CLOSE, 0, 0); }

}  // namespace mirelta::ui::win32
