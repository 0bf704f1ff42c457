#pragma once

#include "CardHost.h"
#include "ModalWatcher.h"
#include "SessionRecord.h"
#include "TempFiles.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

struct PollTarget;

// Readable failure messages for the values these tests compare.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const SessionRecord& record, std::ostream* out);
void PrintTo(const PollTarget& target, std::ostream* out);

// A main window that records what the cards ask of it.
class FakeCardHost : public CardHost {
public:
    void OpenSession(const QString& sessionName) override { opened.append(sessionName); }
    QString MasterPassword() const override { return masterPassword; }
    QWidget* DialogParent() override { return dialogParent; }
    void ServerReachable(const QString& sessionName) override { reachable.append(sessionName); }

    QStringList opened;
    QStringList reachable;
    QString masterPassword;
    QWidget* dialogParent = nullptr;
};

// Each test's own settings file, which every SettingsManager made without a file name uses.
class DashboardTest : public TempFiles {
protected:
    void SetUp() override;
    void TearDown() override;

    QString SettingsFile() const { return PathOf(QStringLiteral("corvisto-manager.INI")); }
    // Reads a stored session back as the main window would; false when it is not readable.
    static bool ReadStored(const QString& name, const QString& password, SessionRecord& record);
    static QStringList StoredSections();
};

// A session record with every field set, different per seed.
SessionRecord SampleRecord(const QString& name, int seed = 1);
