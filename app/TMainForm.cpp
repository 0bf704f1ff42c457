#include "TMainForm.h"

#include "CardList.h"
#include "CardPanel.h"
#include "CollapsedGroups.h"
#include "IniFile.h"
#include "IniFileError.h"
#include "LaunchRequest.h"
#include "MyPanel.h"
#include "PollThread.h"
#include "RememberedPassword.h"
#include "SecretServiceStore.h"
#include "SessionCard.h"
#include "SessionConnection.h"
#include "SessionImport.h"
#include "SessionKeys.h"
#include "SessionTab.h"
#include "SessionTabBar.h"
#include "SettingsManager.h"
#include "SizeChangedThread.h"
#include "TAddCard.h"
#include "TExportDialog.h"
#include "TPageControl.h"
#include "TPasswordDialog.h"
#include "TabSheetList.h"
#include "ViewerCommandLine.h"
#include "ViewerProcess.h"
#include "VisualStyles.h"
#include "VncLink.h"
#include "WallSwitch.h"
#include "WindowSystem.h"
#include "ui_TMainForm.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QWindow>
#include <cstring>
#include <iostream>

namespace {

const QString Caption = QStringLiteral("Corvisto  Manager");
const QString DashboardCaption = QStringLiteral("Sessions    ");
constexpr int NarrowWidth = 640;

// A session page's caption is its name and three blanks.
QString SessionKey(const QString& caption) {
    qsizetype end = caption.size();
    while (end > 0 && caption[end - 1].unicode() <= 32)
        --end;
    return caption.left(end);
}

bool IsActivation(const QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    return false;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TMainForm>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);

    ui->FlowPanel1->SetTile(ui->AddSessionHolder);
    ui->Image3->setPixmap(QIcon(QStringLiteral(":/icons/add-session.svg")).pixmap(52, 52));
    ui->Image5->setPixmap(QIcon(QStringLiteral(":/icons/side-menu.svg")).pixmap(190, 171));
    ui->btnMinimize->SetGlyph(TitleBarButton::Glyph::Minimize);
    ui->btnClose->SetGlyph(TitleBarButton::Glyph::Close);
    UpdateCaptionButtons();

    connect(ui->HamburgerMenu, &QToolButton::clicked, this, &TMainForm::MenuVirtualImageClick);
    connect(ui->btnMinimize, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(ui->btnMaximize, &QToolButton::clicked, this,
            [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(ui->btnClose, &QToolButton::clicked, this, &QWidget::close);
    connect(ui->btnPasword, &QPushButton::clicked, this, &TMainForm::btnPaswordClick);
    connect(ui->btnForget, &QPushButton::clicked, this, &TMainForm::btnForgetClick);
    connect(ui->btnImport, &QPushButton::clicked, this, &TMainForm::btnImportClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TMainForm::btnExportClick);
    connect(ui->edtQuickConnect, &QLineEdit::returnPressed, this,
            &TMainForm::edtQuickConnectReturn);
    // Files dropped anywhere on the dashboard are imported.
    ui->DashboardTab->setAcceptDrops(true);
    ui->DashboardTab->installEventFilter(this);
    connect(ui->edtFilter, &QLineEdit::textChanged, this, &TMainForm::edtFilterChange);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), ui->edtFilter, nullptr, nullptr,
                          Qt::WidgetShortcut),
            &QShortcut::activated, ui->edtFilter, &QLineEdit::clear);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &TMainForm::FocusFilter);
    ui->lblFilterCount->hide();
    wallSwitch_ = new WallSwitch(*ui->FlowPanel1,
                                 ViewerProcess::FindProgram(QStringLiteral("corvisto-wall"),
                                                            QCoreApplication::applicationDirPath()),
                                 this);
    auto* header = ui->lblFilterCount->parentWidget()->layout();
    static_cast<QBoxLayout*>(header)->insertWidget(header->indexOf(ui->lblFilterCount) + 1,
                                                   wallSwitch_->Controls());
    connect(wallSwitch_, &WallSwitch::Failed, this,
            [this](const QString& reason) { QMessageBox::warning(this, Caption, reason); });
    CreateTabMenu();
    connect(ui->PageControl->SessionTabs(), &SessionTabBar::GlyphPressed, this,
            &TMainForm::PageControlMouseDown);
    connect(ui->PageControl->SessionTabs(), &SessionTabBar::CloseRequested, this,
            [this](int index) {
                MenuTabIndex = index;
                close1Click();
            });
    sessionKeys_ =
        new SessionKeys(ui->PageControl, ui->DashboardTab,
                        [this](SessionTab* tab, const std::function<void(SessionRecord&)>& change) {
                            StoreControls(tab, change);
                        });
    for (const auto& [key, step] : {std::pair{Qt::Key_PageDown, 1}, std::pair{Qt::Key_PageUp, -1}})
        connect(new QShortcut(QKeySequence(Qt::CTRL | key), this), &QShortcut::activated, this,
                [this, step = step] { sessionKeys_->SwitchTab(step); });
    auto* closeCurrent = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeCurrent, &QShortcut::activated, this, [this] {
        MenuTabIndex = ui->PageControl->currentIndex();
        close1Click();
    });
    // By the user or by the program: whichever page becomes current must show its own window.
    connect(ui->PageControl, &QTabWidget::currentChanged, this,
            [this] { PageControlChange(ui->PageControl->currentWidget()); });
    qApp->installEventFilter(this);

    SettingsManager settings;
    ApplyStoredStyle(settings.ReadTheme());
    ui->SplitView->Close();
    secretStore_ = std::make_unique<SecretServiceStore>();
    remembered_ = std::make_unique<RememberedPassword>(*secretStore_,
                                                       IniFile::TargetPathOf(settings.FileName()));
    if (settings.IsProtected()) {
        const RememberedPassword::Recall recall = remembered_->AtStartup(
            [&](const QString& password) { return settings.CheckPassword(password); });
        if (recall.password) {
            masterPassword_ = *recall.password;
        } else if (!AskForMasterPassword(settings, recall.note)) {
            startupRefused_ = true;
            return;
        }
    }
    UpdateForgetButton();
    SizeSyncThread =
        std::make_unique<SizeChangedThread>([] { TabSheetList::Instance().SyncSizes(); });
    // The look the user left: which groups are collapsed, kept outside the settings file.
    const CollapsedGroups collapsed(IniFile::TargetPathOf(settings.FileName()));
    ui->FlowPanel1->SetCollapsedPaths(collapsed.Load());
    connect(ui->FlowPanel1, &CardPanel::CollapsedChanged, this,
            [collapsed](const QSet<QString>& paths) { collapsed.Save(paths); });
    CreateCards(settings);
    // Only now: a first pass that began while the cards were still being created would leave the
    // later ones without a state for a whole cycle.
    CardPollThread = std::make_unique<PollThread>(
        [](QObject* answers) { CardList::Instance().PollAll(answers); },
        [] { CardList::Instance().StopPolling(); }, PollTiming());
    ui->FlowPanel1->Relayout();
    // The live wall as the user left it, also kept outside the settings file.
    wallSwitch_->Restore(IniFile::TargetPathOf(settings.FileName()));
    FormCreate();
}

// The poll thread ends, and its queued answers are dropped, before the cards it reports on go
// with the window's controls.
TMainForm::~TMainForm() {
    // Pages that go with the window must not be taken for page switches.
    ui->PageControl->disconnect(this);
    SizeSyncThread.reset();
    CardPollThread.reset();
}

PollThread::Timing& TMainForm::PollTiming() {
    static PollThread::Timing timing;
    return timing;
}

void TMainForm::SetPollTiming(const PollThread::Timing& timing) {
    PollTiming() = timing;
}

CardPanel* TMainForm::FlowPanel() const {
    return ui->FlowPanel1;
}

// The system style has no sheet to colour the program's own panels, and a palette set on them
// would not last: taking the application's sheet away gives every widget back the palette it had
// before the sheet came. Sheets of their own last, and give way to the compiled-in styles' rules
// once emptied.
void TMainForm::ApplyStyle(const QString& name) {
    VisualStyles::Apply(name);
    const bool system = name == VisualStyles::SystemStyle;
    const std::pair<QWidget*, const char*> panels[] = {
        {ui->TitleBarPanel1, "#TitleBarPanel1 { background: #FFFFFF; }"},
        {ui->pnlToolbar, "#pnlToolbar { background: #1F5FA8; }"},
        {ui->AddSession, "#AddSession { background: #FFFFFF; border: 1px solid #7A7A7A; }"},
    };
    for (const auto& [panel, sheet] : panels) {
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(system ? QString::fromLatin1(sheet) : QString());
    }
}

void TMainForm::ApplyStoredStyle(const QString& name) {
    if (VisualStyles::Exists(name)) {
        ApplyStyle(name);
        return;
    }
    // A mistyped setting must not lock the user out of the program.
    std::cerr << "Unknown visual style \"" << name.toStdString()
              << "\" in the settings file; using \"" << SettingsManager::DefaultTheme.toStdString()
              << "\" instead.\n";
    ApplyStyle(SettingsManager::DefaultTheme);
}

// Cancelling counts as a refusal: running on without the password over a protected file would let
// the next saved session rewrite the check entry and make every older session unreadable. A wrong
// entry is a typing slip, told and asked again.
bool TMainForm::AskForMasterPassword(SettingsManager& settings, const QString& note) {
    for (;;) {
        TPasswordDialog dialog(this, pmEnter);
        if (remembered_->Offered())
            dialog.OfferRemember();
        if (!note.isEmpty())
            dialog.ShowNote(note);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (settings.CheckPassword(dialog.NewPassword())) {
            masterPassword_ = dialog.NewPassword();
            if (dialog.Remember() && !remembered_->Remember(masterPassword_))
                ShowError(QStringLiteral("The keyring did not take the password: it will be asked "
                                         "for at the next start."));
            return true;
        }
        QMessageBox::information(this, Caption, QStringLiteral("Incorrect password"));
    }
}

// One pass over the file for every session: a protected file of thousands of sessions is read in
// a fraction of a second and never held whole.
void TMainForm::CreateCards(SettingsManager& settings) {
    std::vector<SessionRecord> sessions;
    settings.ReadSessions(masterPassword_, sessions);
    for (const SessionRecord& session : sessions)
        SessionCard::Create(*this, ui->FlowPanel1, session.name, session);
}

void TMainForm::FormCreate() {
    const QSignalBlocker blocker(ui->VCLStylesCB);
    ui->VCLStylesCB->addItems(VisualStyles::Names());
    // Wide enough for the longest name, which a fixed width cut off.
    ui->VCLStylesCB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ui->VCLStylesCB->setCurrentIndex(ui->VCLStylesCB->findText(VisualStyles::Active()));
    connect(ui->VCLStylesCB, &QComboBox::currentIndexChanged, this, &TMainForm::VCLStylesCBChange);
}

void TMainForm::VCLStylesCBChange(int) {
    if (TabSheetList::Instance().HasTabs())
        return;
    const QString name = ui->VCLStylesCB->currentText();
    ApplyStyle(name);
    try {
        SettingsManager().WriteTheme(name);
    } catch (const IniFileError& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::MenuVirtualImageClick() {
    ui->SplitView->Toggle();
}

void TMainForm::FormResize() {
    if (frameGeometry().width() <= NarrowWidth && ui->SplitView->IsOpened())
        ui->SplitView->Close();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TMainForm::OpenSession(const QString& sessionName) {
    Q_EMIT SessionOpenRequested(sessionName);
    if (SessionTab* open = TabSheetList::Instance().Get(sessionName)) {
        ui->PageControl->setCurrentWidget(open->Page);
        return;
    }
    OpenTab(sessionName, nullptr);
}

void TMainForm::OpenTab(const QString& sessionName, SshTunnel* tunnel) {
    // The tab opens once the tunnel being built for it stands, or has failed.
    if (tunnel == nullptr && tunnels_.Building(sessionName))
        return;
    std::unique_ptr<SshTunnel> heldTunnel(tunnel);
    SessionRecord record;
    QByteArray password;
    if (const SessionRecord* unsaved = unsaved_.Find(sessionName)) {
        record = *unsaved;
        password = record.password.toUtf8() + '\n';
        record.password.clear();
    } else if (!ReadForOpening(sessionName, record, password)) {
        return;
    }
    if (record.throughSsh && !heldTunnel) {
        explicit_bzero(password.data(), static_cast<std::size_t>(password.size()));
        tunnels_.Build(sessionName, record,
                       [this, sessionName](SshTunnel* built) { OpenTab(sessionName, built); });
        return;
    }
    // Read on the gateway's side, the session's address is the tunnel's business: the viewer
    // connects to the tunnel's socket.
    if (heldTunnel && heldTunnel->IsReady())
        record.host = heldTunnel->SocketPath();
    auto* viewer = new ViewerProcess;
    // Whether it starts or not, the tab tells: a failure to start is shown there, a tunnel's
    // failure in ssh's words.
    auto* tab = new SessionTab(
        QStringLiteral("vnc_") + sessionName, sessionName, ui->PageControl, viewer,
        [&](NativeWindow host) {
            if (heldTunnel && !heldTunnel->IsReady()) {
                explicit_bzero(password.data(), static_cast<std::size_t>(password.size()));
                viewer->Refuse(heldTunnel->Failure());
                return;
            }
            viewer->Start(QStringLiteral("vncviewer.exe"),
                          ViewerCommandLine::Arguments(sessionName, record, host), password);
        });
    if (heldTunnel) {
        // It ends with the tab. What fails in it is said in ssh's words in place of the viewer's;
        // a tunnel that dropped is a dropped connection: built again on the same socket before
        // the viewer's next attempt.
        SshTunnel* owned = heldTunnel.release();
        owned->setParent(tab);
        connect(owned, &SshTunnel::Failed, tab,
                [tab, owned] { tab->Connection->SetCause(owned->Failure()); });
        connect(tab->Connection, &SessionConnection::Attempting, owned, &SshTunnel::Rebuild);
    }
    explicit_bzero(password.data(), static_cast<std::size_t>(password.size()));
    // Registered at once: the page shows while the viewer's window is still to come, and a second
    // click must find it. A window that never comes takes the tab away again, through Closing.
    tab->Connection->SetUser(record.user);
    tab->Connection->SetPasswordSavable(!unsaved_.Find(sessionName));
    tab->SetControls(record.keyboardGrab, PictureScaling::FromStored(record.scaling),
                     record.hostKey);
    sessionKeys_->Attach(tab);
    TabSheetList::Instance().Add(sessionName, tab);
    pageSwitch_.Opened(sessionName);
    connect(tab, &SessionTab::Closing, this, [this, sessionName] {
        pageSwitch_.Closing(sessionName);
        // An unsaved session lives as long as its tab; a reconnect opens it again.
        if (reconnecting_ != sessionName)
            unsaved_.Forget(sessionName);
    });
    connect(tab, &SessionTab::ReconnectRequested, this, [this](const QString& name) {
        reconnecting_ = name;
        if (SessionTab* ended = TabSheetList::Instance().Get(name))
            ended->Close();
        reconnecting_.clear();
        OpenSession(name);
    });
    connect(tab, &SessionTab::PasswordToSave, this, &TMainForm::SavePassword);
}

void TMainForm::ServerReachable(const QString& sessionName) {
    if (SessionTab* tab = TabSheetList::Instance().Get(sessionName))
        tab->Connection->ReachabilityReturned();
}

void TMainForm::SavePassword(const QString& sessionName, const QString& user,
                             const QString& password) {
    try {
        SettingsManager settings;
        if (!settings.ReadSession(sessionName, masterPassword_))
            return;
        settings.Session().user = user;
        settings.Session().password = password;
        settings.WriteSession(sessionName, masterPassword_);
        // The card's copy is what its editor starts from: an edit must not bring the old
        // password back.
        if (SessionCard* card = CardList::Instance().Get(sessionName))
            card->SetSession(settings.Session());
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

bool TMainForm::ReadForOpening(const QString& sessionName, SessionRecord& record,
                               QByteArray& password) {
    try {
        SettingsManager settings;
        // A record that does not read under the password in force would start a viewer with
        // defaults, connecting to nothing the user chose.
        if (!settings.ReadSession(sessionName, masterPassword_))
            return false;
        // The viewer reads its password from a pipe up to a closing line break of its own. The
        // record's copy is cleared here rather than left in freed memory; the pipe's is cleared
        // by the start.
        QString& stored = settings.Session().password;
        password = stored.toUtf8();
        password += '\n';
        explicit_bzero(stored.data(), static_cast<std::size_t>(stored.size()) * sizeof(QChar));
        // Copied only once cleared: a copy would share the password's characters.
        record = settings.Session();
        record.password.clear();
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
        return false;
    }
    return true;
}

void TMainForm::OpenUnsaved(const SessionRecord& record) {
    const auto isOpen = [](const QString& name) { return TabSheetList::Instance().Get(name); };
    if (const std::optional<QString> open = unsaved_.OpenFor(record, isOpen)) {
        OpenSession(*open);
        return;
    }
    OpenSession(unsaved_.Add(record, [&](const QString& name) {
        return CardList::Instance().Exists(name) || isOpen(name);
    }));
}

void TMainForm::OpenLaunchRequest(const LaunchRequest& request) {
    QString error;
    if (const std::optional<SessionRecord> record = request.Session(error))
        OpenUnsaved(*record);
    else
        ShowError(error);
}

void TMainForm::edtQuickConnectReturn() {
    QString error;
    const std::optional<SessionRecord> record = VncLink::Parse(ui->edtQuickConnect->text(), error);
    if (!record) {
        ShowError(error);
        return;
    }
    ui->edtQuickConnect->clear();
    OpenUnsaved(*record);
}

void TMainForm::SaveAsSessionClick() {
    const SessionTab* tab = MenuTab();
    const SessionRecord* unsaved = tab ? unsaved_.Find(tab->Name) : nullptr;
    if (!unsaved)
        return;
    try {
        TAddCard editor(this, masterPassword_);
        SessionRecord draft = *unsaved;
        draft.name = draft.host;
        editor.LoadDraft(draft);
        if (editor.exec() == QDialog::Accepted)
            ShowSaved({editor.SavedRecord()});
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() {
    TabSheetList::Instance().CloseAll();
}

void TMainForm::CreateTabMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto addItem = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    connect(addItem(PopupMenu1, "close1", QStringLiteral("Close")), &QAction::triggered, this,
            &TMainForm::close1Click);
    connect(addItem(PopupMenu1, "close2", QStringLiteral("Remove toolbar")), &QAction::triggered,
            this, &TMainForm::RemoveToolbarClick);
    SaveAsSession = addItem(PopupMenu1, "SaveAsSession", QStringLiteral("Save as session…"));
    connect(SaveAsSession, &QAction::triggered, this, &TMainForm::SaveAsSessionClick);
    QMenu* addToolbar = PopupMenu1->addMenu(QStringLiteral("Add toolbar"));
    addToolbar->menuAction()->setObjectName(QStringLiteral("addtoolbar1"));
    connect(addItem(addToolbar, "op1", QStringLiteral("Top")), &QAction::triggered, this,
            &TMainForm::Top1Click);
    connect(addItem(addToolbar, "Right1", QStringLiteral("Left")), &QAction::triggered, this,
            &TMainForm::Left1Click);
    tabMenuItems_ = static_cast<int>(PopupMenu1->actions().size());
}

void TMainForm::PageControlMouseDown(int tabIndex, const QPoint& globalPosition) {
    MenuTabIndex = tabIndex;
    const SessionTab* tab = MenuTab();
    SaveAsSession->setVisible(tab && unsaved_.Find(tab->Name));
    // The session's own items follow, for the session the menu was opened on.
    const QList<QAction*> items = PopupMenu1->actions();
    for (qsizetype index = tabMenuItems_; index < items.size(); ++index)
        delete items[index];
    sessionKeys_->AddItems(PopupMenu1, MenuTab());
    PopupMenu1->popup(globalPosition);
}

SessionTab* TMainForm::MenuTab() const {
    return TabOf(ui->PageControl->widget(MenuTabIndex));
}

SessionTab* TMainForm::TabOf(QWidget* page) const {
    if (!page || page == ui->DashboardTab)
        return nullptr;
    return TabSheetList::Instance().Get(
        SessionKey(ui->PageControl->tabText(ui->PageControl->indexOf(page))));
}

void TMainForm::close1Click() {
    if (SessionTab* tab = MenuTab())
        tab->Close();
}

void TMainForm::RemoveToolbarClick() {
    ToolbarMenuCommand(&SessionTab::HideToolbar);
}

void TMainForm::Top1Click() {
    ToolbarMenuCommand(&SessionTab::ToolbarTop);
}

void TMainForm::Left1Click() {
    ToolbarMenuCommand(&SessionTab::ToolbarLeft);
}

void TMainForm::ToolbarMenuCommand(void (SessionTab::*command)()) {
    if (SessionTab* tab = MenuTab())
        (tab->*command)();
    if (SessionTab* tab = TabOf(ui->PageControl->currentWidget()))
        tab->FocusViewer();
}

void TMainForm::PageControlChange(QWidget* shown) {
    const QString caption = ui->PageControl->tabText(ui->PageControl->indexOf(shown));
    if (caption == DashboardCaption) {
        // A window shown in a card is for looking at: the keys stay with the manager.
        TakeFocusBack();
        pageSwitch_.Shown(std::nullopt);
        return;
    }
    const QString key = SessionKey(caption);
    pageSwitch_.Shown(key);
    if (SessionTab* tab = TabSheetList::Instance().Get(key))
        tab->FocusViewer();
}

void TMainForm::MoveHome(const QString& session) {
    if (SessionTab* tab = TabSheetList::Instance().Get(session))
        tab->Reattach();
    if (SessionCard* card = CardList::Instance().Get(session))
        card->HidePreview();
}

bool TMainForm::MoveToCard(const QString& session) {
    SessionTab* tab = TabSheetList::Instance().Get(session);
    SessionCard* card = CardList::Instance().Get(session);
    // A tab whose viewer ended before its window came has nothing to preview; a session in full
    // screen stays there.
    if (!tab || !card || !tab->ViewerWindow() || tab->FullScreenMonitor())
        return false;
    tab->SetInPreview(true);
    card->ShowPreview(tab->ViewerWindow());
    return true;
}

void TMainForm::edtFilterChange(const QString& text) {
    const CardRows::Count count = ui->FlowPanel1->SetFilter(text);
    ui->lblFilterCount->setText(tr("%1 of %2").arg(count.shown).arg(count.total));
    ui->lblFilterCount->setVisible(count.shown != count.total);
}

// The field is on the dashboard, so the shortcut works where it can be seen.
void TMainForm::FocusFilter() {
    if (ui->PageControl->currentWidget() != ui->DashboardTab)
        return;
    ui->edtFilter->setFocus(Qt::ShortcutFocusReason);
    ui->edtFilter->selectAll();
}

void TMainForm::TakeFocusBack() {
    WindowSystem::Instance().FocusWindow(0);
}

void TMainForm::AddSessionClick() {
    try {
        TAddCard editor(this, masterPassword_);
        if (editor.exec() != QDialog::Accepted)
            return;
        ShowSaved({editor.SavedRecord()});
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::ShowSaved(const std::vector<SessionRecord>& records) {
    for (const SessionRecord& record : records) {
        // A session the user chose to replace: its card shows the new one now.
        if (SessionCard* replaced = CardList::Instance().Get(record.name))
            replaced->SetSession(record);
        else
            SessionCard::Create(*this, ui->FlowPanel1, record.name, record);
    }
    // Filtering again lays the dashboard out with the new cards.
    edtFilterChange(ui->edtFilter->text());
    // Their hosts' state is known within a probe's deadline, not at the next pass.
    if (!records.empty())
        CardPollThread->PassSoon();
}

void TMainForm::ImportFiles(const QStringList& files) {
    if (!files.isEmpty())
        ShowSaved(SessionImport(this, masterPassword_).Run(files));
}

void TMainForm::btnImportClick() {
    ImportFiles(QFileDialog::getOpenFileNames(
        this, tr("Import sessions"), QString(),
        tr("Sessions (*.tigervnc *.vnc *.remmina *.xml *.csv);;All files (*)")));
}

void TMainForm::btnExportClick() {
    QStringList names;
    try {
        SettingsManager().ListSections(names);
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
        return;
    }
    names.removeIf([](const QString& name) { return SettingsManager::IsReservedSection(name); });
    TExportDialog(this, names, masterPassword_).exec();
}

// The password in force changes only once the file has been re-enciphered: a write that fails
// leaves the file under the old password, and the window must go on using that one.
void TMainForm::btnPaswordClick() {
    const bool first = masterPassword_.isEmpty();
    TPasswordDialog dialog(this, first ? pmSet : pmChange);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!first && dialog.OldPassword() != masterPassword_) {
        QMessageBox::information(this, Caption, QStringLiteral("Incorrect password"));
        return;
    }
    const QString newPassword = dialog.RemoveProtection() ? QString() : dialog.NewPassword();
    if (dialog.RemoveProtection() && !ConfirmRemoveProtection())
        return;
    try {
        SettingsManager().Reencrypt(newPassword, masterPassword_);
        masterPassword_ = newPassword;
        remembered_->PasswordChanged(newPassword);
        UpdateForgetButton();
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::UpdateForgetButton() {
    ui->btnForget->setVisible(remembered_->Remembered());
}

void TMainForm::btnForgetClick() {
    if (!remembered_->Forget())
        ShowError(QStringLiteral("The keyring did not forget the password."));
    UpdateForgetButton();
}

bool TMainForm::ConfirmRemoveProtection() {
    QMessageBox warning(QMessageBox::Warning, Caption,
                        QStringLiteral("Without a master password the VNC passwords are stored "
                                       "readable in the settings file."),
                        QMessageBox::NoButton, this);
    QPushButton* remove =
        warning.addButton(QStringLiteral("Remove protection"), QMessageBox::AcceptRole);
    QPushButton* cancel = warning.addButton(QMessageBox::Cancel);
    warning.setDefaultButton(cancel);
    warning.exec();
    return warning.clickedButton() == remove;
}

void TMainForm::StoreControls(SessionTab* tab, const std::function<void(SessionRecord&)>& change) {
    if (unsaved_.Find(tab->Name))
        return;
    try {
        SettingsManager settings;
        if (!settings.SessionExists(tab->Name) || !settings.ReadSession(tab->Name, masterPassword_))
            return;
        change(settings.Session());
        settings.WriteSession(tab->Name, masterPassword_);
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TMainForm::ShowError(const QString& message) {
    QMessageBox::critical(this, Caption, message);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // One of the manager's own widgets taking the focus, or a click on one that has it already
    // (Qt does not ask X for the focus again then), takes the keys back from an embedded viewer.
    // Focus that Qt itself moves when its window is activated does not: the viewer's window lies
    // inside the manager's, and taking the keys is what activated it. Nor does a click on a widget
    // that never takes the focus by a click, such as a toolbar button: the user goes on typing
    // into the remote desktop.
    //
    // This filter sees every event of the whole program, so the cheap tests come first.
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress ||
         (type == QEvent::FocusIn &&
          static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)) &&
        watched->isWidgetType() && !qobject_cast<MyPanel*>(watched)) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == this &&
            (type == QEvent::FocusIn || (widget->focusPolicy() & Qt::ClickFocus)))
            TakeFocusBack();
    }
    // The widgets below are the form's own and a main window is always a window of its own, so
    // they need no test of the window they are in.
    if (watched == ui->ClientArea)
        return HandleFrameMouse(event) || QMainWindow::eventFilter(watched, event);
    if (watched == ui->VCLStylesCB) {
        // While a session is open the list cannot be opened with the mouse.
        if (type == QEvent::Enter)
            ui->VCLStylesCB->setEnabled(!TabSheetList::Instance().HasTabs());
        else if (type == QEvent::Leave)
            ui->VCLStylesCB->setEnabled(true);
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == ui->DashboardTab && (type == QEvent::DragEnter || type == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList files;
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        if (files.isEmpty())
            return QMainWindow::eventFilter(watched, event);
        drop->acceptProposedAction();
        if (type == QEvent::Drop)
            // After the drop has returned: the dialog's own loop must not run inside the drag's.
            QMetaObject::invokeMethod(
                this, [this, files] { ImportFiles(files); }, Qt::QueuedConnection);
        return true;
    }
    const bool tile = watched == ui->AddSession || watched == ui->Image3 || watched == ui->Label1;
    if (tile && IsActivation(event)) {
        AddSessionClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TMainForm::HandleFrameMouse(QEvent* event) {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const QMargins frame = ui->ClientLayout->contentsMargins();
    const QRect inner = ui->ClientArea->rect().marginsRemoved(frame);
    Qt::Edges edges;
    if (!isMaximized()) {
        if (at.x() < inner.left())
            edges |= Qt::LeftEdge;
        if (at.x() > inner.right())
            edges |= Qt::RightEdge;
        if (at.y() < inner.top())
            edges |= Qt::TopEdge;
        if (at.y() > inner.bottom())
            edges |= Qt::BottomEdge;
    }
    if (event->type() == QEvent::MouseMove) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            shape = Qt::SizeVerCursor;
        ui->ClientArea->setCursor(shape);
        return false;
    }
    if (edges && mouse->button() == Qt::LeftButton && windowHandle())
        return windowHandle()->startSystemResize(edges);
    return false;
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        UpdateCaptionButtons();
}

void TMainForm::UpdateCaptionButtons() {
    ui->btnMaximize->SetGlyph(isMaximized() ? TitleBarButton::Glyph::Restore
                                            : TitleBarButton::Glyph::Maximize);
    ui->TitleCaption->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(isActiveWindow() ? QStringLiteral("#010101") : QStringLiteral("#999999")));
    for (QWidget* button :
         {static_cast<QWidget*>(ui->btnMinimize), static_cast<QWidget*>(ui->btnMaximize),
          static_cast<QWidget*>(ui->btnClose)})
        button->update();
}
