#include "RepeaterBlock.h"

std::optional<QByteArray> RepeaterBlock::For(const QString& id) {
    QByteArray block = id.toUtf8();
    if (block.isEmpty() || block.size() >= Size || block.contains('\0')) {
        return std::nullopt;
    }
    block.append(Size - block.size(), '\0');
    return block;
}
