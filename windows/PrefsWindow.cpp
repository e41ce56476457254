#include "windows/PrefsWindow.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QValidator>

#include "console/Console.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "platform/Failure.h"
#include "core/Guard.h"
#include "core/prefs/PreferencesItem.h"
#include "core/prefs/Settings.h"
#include "platform/Desktop.h"
#include "windows/AddressText.h"
#include "windows/WindowColour.h"

namespace {

QPointer<PrefsWindow>& current() {
    static QPointer<PrefsWindow> w;
    return w;
}

const QString kAddressCharacters = QStringLiteral("1234567890.");
const QString kDigits = QStringLiteral("1234567890");

// Typing and pasting alike: a text made only of the allowed characters passes, so no
// letter, blank or line break ever reaches the field. The field may still be emptied
// character by character when it shows the word "Error" that the address check put there.
class CharacterValidator : public QValidator {
public:
    CharacterValidator(QString allowed, bool errorEditable, QObject* parent)
        : QValidator(parent), allowed_(std::move(allowed)), errorEditable_(errorEditable) {}

    State validate(QString& input, int&) const override {
        if (errorEditable_ && QStringLiteral("Error").contains(input)) return Acceptable;
        for (const QChar c : input)
            if (!allowed_.contains(c)) return Invalid;
        return Acceptable;
    }

private:
    QString allowed_;
    bool errorEditable_;
};

QLineEdit* field(QWidget* parent, QRect geometry, const QString& allowed, bool errorEditable) {
    auto* f = new QLineEdit(parent);
    f->setGeometry(geometry);
    f->setValidator(new CharacterValidator(allowed, errorEditable, f));
    return f;
}

App& app() {
    App* a = App::instance();
    if (!a || !a->pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    return *a;
}

constexpr int kWidth = 308;
constexpr int kHeight = 174;
const QRect kCancelRect(124, 132, 80, 26);
const QRect kOkRect(212, 132, 80, 26);

}  // namespace

PrefsWindow::PrefsWindow() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    resize(kWidth, kHeight);
    CreateControls();
    filterfield_Open();
    defaultttlfield_Open();
    warntimefield_Open();
}

void PrefsWindow::CreateControls() {
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setGeometry(kOkRect);
    PushButton1->setDefault(true);
    PushButton1->setToolTip(QStringLiteral("Click to close this window and save your changes."));

    StaticText2 = new QLabel(QStringLiteral("Filter Host:"), this);
    StaticText2->setGeometry(16, 20, 130, 22);
    filterfield = field(this, QRect(150, 20, 140, 22), kAddressCharacters, true);
    filterfield->setToolTip(
        QStringLiteral("Enter a default IP address for mapping blocked sites.  Default is 0.0.0.0."));

    statictext3 = new QLabel(QStringLiteral("Default TTL (Days):"), this);
    statictext3->setGeometry(16, 54, 130, 22);
    defaultttlfield = field(this, QRect(150, 54, 50, 22), kDigits, false);
    defaultttlfield->setToolTip(QStringLiteral("Enter a default Time to Live value.  Default is 10 days."));

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setGeometry(kCancelRect);
    PushButton2->setAutoDefault(false);
    PushButton2->setToolTip(QStringLiteral("Click to close this window with no changes."));

    warntimefield = field(this, QRect(290, 92, 12, 12), kDigits, false);
    warntimefield->hide();

    CheckBoxResetPref = new QCheckBox(QStringLiteral("Reset Zolvar Preferences"), this);
    CheckBoxResetPref->setGeometry(16, 92, 260, 22);

    connect(PushButton1, &QPushButton::clicked, this, [this] { Guard::guarded([this] { PushButton1_Action(); }); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { Guard::guarded([this] { PushButton2_Action(); }); });
    for (QLineEdit* f : {filterfield, defaultttlfield, warntimefield}) f->installEventFilter(this);

    setTabOrder(PushButton1, filterfield);
    setTabOrder(filterfield, defaultttlfield);
    setTabOrder(defaultttlfield, PushButton2);
    setTabOrder(PushButton2, CheckBoxResetPref);
}

PrefsWindow& PrefsWindow::instance() {
    if (!current()) {
        current() = new PrefsWindow;
        current()->show();
    }
    return *current();
}

PrefsWindow* PrefsWindow::existing() { return current(); }

void PrefsWindow::Show() {
    PrefsWindow& w = instance();
    w.show();
    w.raise();
    w.activateWindow();
}

void PrefsWindow::ShowModal() { platform::desktop().runModal(instance()); }

void PrefsWindow::filterfield_Open() { filterfield->setText(app().filterhost); }

void PrefsWindow::defaultttlfield_Open() { defaultttlfield->setText(app().defaultttl); }

void PrefsWindow::warntimefield_Open() { warntimefield->setText(QString::number(app().warntime)); }

bool PrefsWindow::keySwallowed(const QString& key, const QString& allowed) {
    if (key.isEmpty() || key.at(0).unicode() < 32) return false;
    return !allowed.contains(key.at(0));
}

bool PrefsWindow::filterfield_KeyDown(const QString& key) { return keySwallowed(key, kAddressCharacters); }

bool PrefsWindow::defaultttlfield_KeyDown(const QString& key) { return keySwallowed(key, kDigits); }

bool PrefsWindow::warntimefield_KeyDown(const QString& key) { return keySwallowed(key, kDigits); }

void PrefsWindow::filterfield_LostFocus() { filterfield->setText(validateIP(filterfield->text())); }

QString PrefsWindow::validateIP(const QString& text) {
    if (text == QLatin1String("Error") || text == QLatin1String("Blocked") || AddressText::isDottedIPv4(text))
        return text;
    return QStringLiteral("Error");
}

void PrefsWindow::PushButton1_Action() {
    App& a = app();
    PreferencesItem& pref = *a.pref;
    if (PreferencesItem::LeadingNumber(defaultttlfield->text()) > 90) defaultttlfield->setText(QStringLiteral("90"));
    if (PreferencesItem::LeadingNumber(warntimefield->text()) > 10) warntimefield->setText(QStringLiteral("10"));
    a.defaultttl = defaultttlfield->text();
    a.warntime = PreferencesItem::LeadingInteger(warntimefield->text());
    filterfield->setText(validateIP(filterfield->text()));
    if (filterfield->text() != QLatin1String("Error")) a.filterhost = filterfield->text();

    settings::set(pref, settings::WarnTime, a.warntime);
    // The text as typed ("007" stays "007"), under the number setting's name.
    pref.SetPrefString(settings::DefaultTtl.key(), a.defaultttl);
    settings::set(pref, settings::FilterHost, a.filterhost);
    settings::set(pref, settings::LookupdRestart, a.lookupdrestart);

    if (CheckBoxResetPref->isChecked() &&
        AskDialog::Ask(QStringLiteral("Stop"), QStringLiteral("Reset Zolvar Preferences"),
                       QStringLiteral("Are you sure you wish to Reset Zolvar Preferences?"), QStringLiteral("OK"),
                       QStringLiteral("Cancel"), QString(), false, true) == QLatin1String("OK"))
        resetPreferences();

    pref.WritePrefFile();
    close();
}

void PrefsWindow::resetPreferences() {
    App& a = app();
    PreferencesItem& pref = *a.pref;
    pref.DeleteAllPref();

    Console* console = Console::existing();
    if (console)
        console->setBounds(QRect(
            static_cast<int>(settings::ConsoleLeft.fallback), static_cast<int>(settings::ConsoleTop.fallback),
            static_cast<int>(settings::ConsoleWidth.fallback), static_cast<int>(settings::ConsoleHeight.fallback)));
    settings::set(pref, settings::ConsoleTop, settings::ConsoleTop.fallback);
    settings::set(pref, settings::ConsoleLeft, settings::ConsoleLeft.fallback);
    settings::set(pref, settings::ConsoleWidth, settings::ConsoleWidth.fallback);
    settings::set(pref, settings::ConsoleHeight, settings::ConsoleHeight.fallback);

    // The store holds nothing else now, so every setting comes back with its default.
    a.warntime = settings::get(pref, settings::WarnTime);
    a.filterhost = settings::get(pref, settings::FilterHost);
    a.defaultttl = QString::number(settings::get(pref, settings::DefaultTtl));
    a.consoletop = settings::get(pref, settings::ConsoleTop);
    a.consoleleft = settings::get(pref, settings::ConsoleLeft);
    a.consolewidth = settings::get(pref, settings::ConsoleWidth);
    a.consoleheight = settings::get(pref, settings::ConsoleHeight);
    a.lookupdrestart = settings::get(pref, settings::LookupdRestart);

    settings::set(pref, settings::ConsoleColor, 0);
    a.active = settings::get(pref, settings::Active);
    settings::set(pref, settings::Inited, true);
    settings::set(pref, settings::Active, a.active);

    a.initadfilters();
    a.initsmutfilters();
    a.initshutdown();
    if (console) {
        console->isdirty();
        console->refreshlists();
    }
}

void PrefsWindow::PushButton2_Action() {
    app().pref->WritePrefFile();
    close();
}

void PrefsWindow::Event_Activate() { App::setDarkMode(this); }

void PrefsWindow::setcolor(qint64 color) { applyPaletteColour(this, color); }

bool PrefsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const QString key = static_cast<QKeyEvent*>(event)->text();
        bool swallow = false;
        if (watched == filterfield)
            swallow = filterfield_KeyDown(key);
        else if (watched == defaultttlfield)
            swallow = defaultttlfield_KeyDown(key);
        else if (watched == warntimefield)
            swallow = warntimefield_KeyDown(key);
        if (swallow) return true;
    } else if (event->type() == QEvent::FocusOut && watched == filterfield) {
        Guard::guarded([this] { filterfield_LostFocus(); });
    }
    return QDialog::eventFilter(watched, event);
}

void PrefsWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is Cancel's key: it writes the store as Cancel does, not just closes.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        PushButton2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PrefsWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guard::guarded([this] { Event_Activate(); });
}

void PrefsWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The two buttons keep their distance to the bottom and right edges.
    const int dx = width() - kWidth;
    const int dy = height() - kHeight;
    PushButton1->setGeometry(kOkRect.translated(dx, dy));
    PushButton2->setGeometry(kCancelRect.translated(dx, dy));
}
