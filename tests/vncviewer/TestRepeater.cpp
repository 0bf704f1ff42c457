#include "TestRepeater.h"

TestRepeater::TestRepeater(quint16 serverPort)
    : serverPort_(serverPort) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &TestRepeater::Accept);
    connect(&toServer_, &QTcpSocket::readyRead, this, [this] {
        if (viewer_ != nullptr) {
            viewer_->write(toServer_.readAll());
        }
    });
}

void TestRepeater::Accept() {
    viewer_ = server_.nextPendingConnection();
    connect(viewer_, &QTcpSocket::readyRead, this, &TestRepeater::FromViewer);
    viewer_->write("RFB 000.000\n");
}

void TestRepeater::FromViewer() {
    if (block_.size() < 250) {
        block_ += viewer_->read(250 - block_.size());
        if (block_.size() == 250) {
            toServer_.connectToHost(QHostAddress::LocalHost, serverPort_);
        }
    }
    if (block_.size() == 250 && viewer_->bytesAvailable() > 0) {
        toServer_.write(viewer_->readAll());
    }
}
