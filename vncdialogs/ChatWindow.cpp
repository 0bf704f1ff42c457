#include "ChatWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChatWindow::ChatWindow(const QString& session, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , log_(new QPlainTextEdit)
    , input_(new QLineEdit) {
    setWindowTitle(QStringLiteral("Chat \u2013 %1").arg(session));
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(MaxLines);
    showPending_.setSingleShot(true);
    showPending_.setInterval(0);
    connect(&showPending_, &QTimer::timeout, this, &ChatWindow::ShowPending);
    auto* send = new QPushButton(QStringLiteral("Send"));
    auto* row = new QHBoxLayout;
    row->addWidget(input_);
    row->addWidget(send);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log_);
    layout->addLayout(row);
    connect(send, &QPushButton::clicked, this, &ChatWindow::SendTyped);
    connect(input_, &QLineEdit::returnPressed, this, &ChatWindow::SendTyped);
    resize(400, 300);
}

void ChatWindow::AddRemote(const QString& text) {
    Add(QStringLiteral("Remote: %1").arg(text));
}

// Laying out the transcript once for every line read at once, rather than once a line, is what
// keeps a flood from taking the whole of a core.
void ChatWindow::Add(const QString& line) {
    pending_.append(line);
    if (pending_.size() > MaxLines)
        pending_.removeFirst();
    showPending_.start();
}

void ChatWindow::ShowPending() {
    if (pending_.isEmpty())
        return;
    log_->appendPlainText(pending_.join(u'\n'));
    pending_.clear();
}

void ChatWindow::SendTyped() {
    const QString text = input_->text();
    if (text.isEmpty()) {
        return;
    }
    Add(QStringLiteral("You: %1").arg(text));
    input_->clear();
    Q_EMIT Send(text);
}

void ChatWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT Closed();
    QWidget::closeEvent(event);
}
