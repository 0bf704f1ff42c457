#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh folder for each test's files, removed when the test ends.
class TempFiles : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    static void WriteBytes(const QString& path, const QByteArray& bytes);
    static QByteArray ReadBytes(const QString& path);
    // The names in the folder, to show that nothing was left behind.
    QStringList Entries() const;

private:
    QTemporaryDir dir_;
};
