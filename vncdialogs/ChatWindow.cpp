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
    log_->appendPlainText(QStringLiteral("Remote: %1").arg(text));
}

void ChatWindow::SendTyped() {
    const QString text = input_->text();
    if (text.isEmpty()) {
        return;
    }
    log_->appendPlainText(QStringLiteral("You: %1").arg(text));
    input_->clear();
    Q_EMIT Send(text);
}

void ChatWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT Closed();
    QWidget::closeEvent(event);
}
