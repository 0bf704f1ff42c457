// The dashboard's scrolling with the live wall off and on, for bench/wall/run.sh: SESSIONS
// sessions spread over the given Xvnc ports (password on standard input), the main window at
// 1920 x 1080 with the smallest tiles, wheel steps down the dashboard each timed from the event to
// the repainted dashboard, first with the wall off, then with it on once the cards in view show
// their pictures. Prints the steps' median and maximum for both, their ratio, how many cards were
// in view and how many sessions the wall ever connected.
// Usage: wall_scroll_bench SESSIONS PORT...

#include "CardList.h"
#include "CardPanel.h"
#include "PaintWatch.h"
#include "SessionCard.h"
#include "SettingsManager.h"
#include "TMainForm.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int WheelSteps = 40;

// Wheel steps down, then as many up, each timed; the median and the maximum.
std::pair<double, double> Scroll(QAbstractScrollArea* scroll, PaintWatch& watch) {
    std::vector<double> times;
    for (int step = 0; step < 2 * WheelSteps; ++step) {
        watch.Reset();
        QWidget* viewport = scroll->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QElapsedTimer timer;
        timer.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(),
                          QPoint(0, step < WheelSteps ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        times.push_back(watch.WaitPainted(timer));
        // A user's wheel steps come some tens of milliseconds apart; pictures arrive meanwhile.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 30);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool ok = arguments.size() >= 3;
    const int sessions = ok ? arguments.at(1).toInt(&ok) : 0;
    QList<quint16> ports;
    for (qsizetype at = 2; ok && at < arguments.size(); ++at)
        ports.append(static_cast<quint16>(arguments.at(at).toUInt(&ok)));
    if (!ok || sessions <= 0) {
        std::fputs("Usage: wall_scroll_bench SESSIONS PORT... (password on stdin)\n", stderr);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("corvisto-manager.INI"));
    {
        SettingsManager settings(file);
        std::vector<std::pair<QString, SessionRecord>> records;
        for (int index = 0; index < sessions; ++index) {
            SessionRecord record;
            record.host = QStringLiteral("127.0.0.1:%1").arg(ports.at(index % ports.size()));
            record.password = QString::fromStdString(password);
            records.emplace_back(QStringLiteral("Screen %1").arg(index, 4, 10, QLatin1Char('0')),
                                 record);
        }
        for (const auto& [name, record] : records) {
            settings.Session() = record;
            settings.WriteSession(name, {});
        }
    }
    SettingsManager::SetDefaultFileName(file);
    TMainForm form;
    form.resize(1920, 1080);
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto* scroll = form.findChild<QAbstractScrollArea*>(QStringLiteral("ScrollBox1"));
    QCheckBox* live = nullptr;
    for (QCheckBox* box : form.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Live"))
            live = box;
    if (!scroll || !live) {
        std::cerr << "wall_scroll_bench: no scroll box or Live switch\n";
        return 1;
    }
    PaintWatch watch(scroll);
    const auto [offMedian, offMax] = Scroll(scroll, watch);

    live->click();
    const qsizetype inView = form.FlowPanel()->CardsInView().size();
    QElapsedTimer waiting;
    waiting.start();
    const auto pictured = [&] {
        qsizetype count = 0;
        for (SessionCard* card : form.FlowPanel()->CardsInView())
            count += card->LivePicture().isNull() ? 0 : 1;
        return count;
    };
    while (pictured() < inView && waiting.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const auto [onMedian, onMax] = Scroll(scroll, watch);
    int everPictured = 0;
    for (int index = 0; index < sessions; ++index)
        if (const SessionCard* card = CardList::Instance().Get(
                QStringLiteral("Screen %1").arg(index, 4, 10, QLatin1Char('0'))))
            everPictured += card->LivePicture().isNull() ? 0 : 1;
    std::printf("sessions %d, cards in view %lld, showing their pictures after %.2f s\n", sessions,
                static_cast<long long>(inView), static_cast<double>(waiting.elapsed()) / 1000.0);
    std::printf("cards with a picture after scrolling %d of %d (the wall connects only what is "
                "or was lately in view)\n",
                everPictured, sessions);
    std::printf("wheel step, wall off: median %.2f ms, max %.2f ms\n", offMedian, offMax);
    std::printf("wheel step, wall on:  median %.2f ms, max %.2f ms\n", onMedian, onMax);
    std::printf("wheel step ratio (on / off) = %.2f median, %.2f max\n", onMedian / offMedian,
                onMax / offMax);
    live->click();
    return 0;
}
