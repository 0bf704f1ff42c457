#include "TextWrap.h"

QStringList TextWrap::Lines(const QString& text, int width,
                            const std::function<int(const QString&)>& widthOf) {
    QStringList lines;
    const auto fits = [&](const QString& line) { return widthOf(line) <= width; };
    const auto add = [&](QString line) {
        while (line.size() > 1 && !fits(line)) {
            qsizetype count = line.size() - 1;
            while (count > 1 && !fits(line.left(count))) {
                --count;
            }
            lines << line.left(count);
            line = line.mid(count);
        }
        lines << line;
    };
    for (const QString& paragraph : text.split(u'\n')) {
        QString line;
        for (const QString& word : paragraph.split(u' ')) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            if (line.isEmpty() || fits(longer)) {
                line = longer;
                continue;
            }
            add(line);
            line = word;
        }
        add(line);
    }
    return lines;
}
