#include "Utf8LineCheck.h"

namespace {

struct Lead {
    int continuations;
    unsigned char low; // the range of the second byte; every later one is 80 to BF
    unsigned char high;
};

// Table 3-7 of the Unicode standard: the well-formed byte sequences.
constexpr Lead LeadOf(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return {1, 0x80, 0xBF};
    if (byte == 0xE0)
        return {2, 0xA0, 0xBF};
    if (byte == 0xED)
        return {2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {2, 0x80, 0xBF};
    if (byte == 0xF0)
        return {3, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {3, 0x80, 0xBF};
    if (byte == 0xF4)
        return {3, 0x80, 0x8F};
    return {-1, 0, 0};
}

} // namespace

void Utf8LineCheck::Feed(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    for (const auto* head = at; headSize_ < 2 && head != end; ++head) {
        head_[headSize_++] = *head;
        // The reader looks for FF FE and FE FF before anything else.
        if (headSize_ == 2 &&
            ((head_[0] == 0xFF && head_[1] == 0xFE) || (head_[0] == 0xFE && head_[1] == 0xFF)))
            misread_ = true;
    }
    while (at != end) {
        // Settings files are nearly all ASCII: while a line holds nothing else, whole runs of it
        // change nothing, line ends included.
        if (!lineNonAscii_) {
            constexpr int Run = 32;
            while (end - at >= Run) {
                unsigned char any = 0;
                for (int k = 0; k < Run; ++k)
                    any |= at[k];
                if (any >= 0x80)
                    break;
                at += Run;
            }
            if (at == end)
                break;
        }
        const unsigned char byte = *at++;
        if (byte == '\n') {
            EndLine();
            continue;
        }
        if (byte >= 0x80)
            lineNonAscii_ = true;
        if (!lineValid_)
            continue;
        if (pending_ > 0) {
            if (byte < low_ || byte > high_) {
                lineValid_ = false;
                continue;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
        } else if (byte >= 0x80) {
            const Lead lead = LeadOf(byte);
            if (lead.continuations < 0) {
                lineValid_ = false;
                continue;
            }
            pending_ = lead.continuations;
            low_ = lead.low;
            high_ = lead.high;
        }
    }
}

void Utf8LineCheck::EndLine() {
    if (lineValid_ && pending_ == 0 && lineNonAscii_)
        misread_ = true;
    lineValid_ = true;
    lineNonAscii_ = false;
    pending_ = 0;
    low_ = 0x80;
    high_ = 0xBF;
}

bool Utf8LineCheck::Misread() const {
    return misread_ || (lineValid_ && pending_ == 0 && lineNonAscii_);
}
