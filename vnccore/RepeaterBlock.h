#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The block a viewer sends to a repeater to name the server it wants: the ID text, padded with
// zero bytes to 250 bytes.
class RepeaterBlock {
public:
    static constexpr int Size = 250;
    // What a repeater sends first, before it reads the block.
    static constexpr int GreetingSize = 12;

    // The block for this ID text, sent as UTF-8 exactly as given; empty when the text does not
    // fit with its terminating zero, or is empty.
    static std::optional<QByteArray> For(const QString& id);
};
