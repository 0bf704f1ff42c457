#include "DialogProgram.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace {

// Long enough for a program to close its dialog and end; a hung one is killed after it.
constexpr int EndMs = 2000;

} // namespace

DialogProgram::DialogProgram(QObject* parent)
    : QObject(parent)
    , buffer_(DialogMessage::MaxLine) {}

DialogProgram::~DialogProgram() {
    if (process_ == nullptr) {
        return;
    }
    process_->disconnect(this);
    process_->closeWriteChannel();
    process_->waitForFinished(EndMs);
}

QString DialogProgram::Path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vncviewer-dialogs");
}

QString DialogProgram::Start(const DialogMessage::Message& opening, quint32 transientFor) {
    if (process_ != nullptr) {
        return {};
    }
    const QString path = Path();
    if (!QFileInfo(path).isExecutable()) {
        return QStringLiteral("The viewer's dialogs cannot be shown: %1 is missing.").arg(path);
    }
    buffer_ = DialogLineBuffer(DialogMessage::MaxLine);
    process_ = std::make_unique<QProcess>();
    // What the program has to say to a person goes where the viewer's own errors go.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, &DialogProgram::OnOutput);
    connect(process_.get(), &QProcess::finished, this, &DialogProgram::OnEnded);
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            OnEnded();
        }
    });
    process_->start(path, {QString::number(transientFor)});
    if (process_ == nullptr) {
        return QStringLiteral("The viewer's dialogs cannot be shown: %1 did not start.").arg(path);
    }
    // Written once it runs: QProcess keeps it until then.
    process_->write(DialogMessage::Encode(opening));
    return {};
}

void DialogProgram::Send(const DialogMessage::Message& message) {
    if (process_ != nullptr) {
        process_->write(DialogMessage::Encode(message));
    }
}

void DialogProgram::OnOutput() {
    for (const QByteArray& line : buffer_.Append(process_->readAllStandardOutput())) {
        if (const std::optional<DialogMessage::Message> message = DialogMessage::Decode(line)) {
            Q_EMIT Received(*message);
            // A receiver may have ended the program.
            if (process_ == nullptr) {
                return;
            }
        }
    }
}

void DialogProgram::OnEnded() {
    if (process_ == nullptr) {
        return;
    }
    // Lines written just before the end are still the program's.
    OnOutput();
    if (process_ == nullptr) {
        return;
    }
    process_->disconnect(this);
    // The process object is inside its own signal here.
    process_.release()->deleteLater();
    Q_EMIT Ended();
}

CertificateTrust::Answer DialogProgram::Ask(const CertificateTrust::Certificate& certificate,
                                            quint32 transientFor) {
    DialogProgram program;
    std::optional<CertificateTrust::Answer> answer;
    QEventLoop loop;
    connect(&program, &DialogProgram::Received, &loop,
            [&answer, &loop](const DialogMessage::Message& message) {
                if (const auto* given = std::get_if<DialogMessage::Answer>(&message)) {
                    answer = given->answer;
                    loop.quit();
                }
            });
    connect(&program, &DialogProgram::Ended, &loop, &QEventLoop::quit);
    if (const QString error =
            program.Start(DialogMessage::OpenCertificate{certificate}, transientFor);
        !error.isEmpty()) {
        std::fprintf(stderr, "vncviewer: %s The certificate is not trusted.\n",
                     error.toLocal8Bit().constData());
        return CertificateTrust::Answer::Cancel;
    }
    loop.exec();
    if (!answer) {
        std::fprintf(stderr, "vncviewer: the certificate question ended without an answer; the "
                             "certificate is not trusted.\n");
    }
    return answer.value_or(CertificateTrust::Answer::Cancel);
}
