#include "CardFilter.h"

#include <utility>

CardFilter::CardFilter(QString text)
    : text_(std::move(text)) {}

bool CardFilter::Matches(const QString& name, const QString& address, const QString& group) const {
    return name.contains(text_, Qt::CaseInsensitive) ||
           address.contains(text_, Qt::CaseInsensitive) ||
           group.contains(text_, Qt::CaseInsensitive);
}
