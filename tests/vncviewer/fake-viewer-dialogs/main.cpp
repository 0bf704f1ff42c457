// A stand-in for the viewer's dialog program that a user drives without a screen: asked for the
// file transfer, it lists the remote folder named in CORVISTO_TEST_REMOTE_FOLDER, fetches the
// first file there into CORVISTO_TEST_FETCH_INTO, and says on standard error how that ended. It
// speaks the program's own lines, so the viewer's side of the pipe is what is tested.
#include "DialogMessage.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::optional<DialogMessage::Message> Next() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (auto message = DialogMessage::Decode(QByteArray::fromStdString(line))) {
            return message;
        }
    }
    return std::nullopt;
}

template <typename Kind> std::optional<Kind> Await() {
    while (const std::optional<DialogMessage::Message> message = Next()) {
        if (const auto* wanted = std::get_if<Kind>(&*message)) {
            return *wanted;
        }
    }
    return std::nullopt;
}

void Send(const DialogMessage::Message& message) {
    const QByteArray line = DialogMessage::Encode(message);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

int Report(const char* outcome) {
    std::fprintf(stderr, "fake dialogs: %s\n", outcome);
    // Stays until the viewer ends, as the real program does.
    while (Next()) {
    }
    return 0;
}

} // namespace

int main() {
    const std::optional<DialogMessage::Message> opening = Next();
    if (!opening || !std::holds_alternative<DialogMessage::OpenFileTransfer>(*opening)) {
        return Report("not asked for the file transfer");
    }
    const QByteArray folder = qgetenv("CORVISTO_TEST_REMOTE_FOLDER");
    Send(DialogMessage::List{folder});
    if (!Await<DialogMessage::Finished>()) {
        return Report("the listing did not finish");
    }
    const std::optional<DialogMessage::Listed> listed = Await<DialogMessage::Listed>();
    if (!listed || listed->folder != folder) {
        return Report("no listing of the folder");
    }
    for (const FileTransferProtocol::Entry& entry : listed->entries) {
        if (!entry.folder) {
            Send(DialogMessage::Fetch{FileTransferProtocol::Child(folder, entry.name),
                                      qEnvironmentVariable("CORVISTO_TEST_FETCH_INTO")});
            const std::optional<DialogMessage::Finished> fetched = Await<DialogMessage::Finished>();
            return Report(fetched && fetched->succeeded ? "fetched" : "the fetch failed");
        }
    }
    return Report("no file listed");
}
