#include "GroupTree.h"

namespace {

constexpr QChar Separator = u'/';

bool Kept(const std::vector<bool>* matches, int session) {
    return matches == nullptr || (*matches)[static_cast<std::size_t>(session)];
}

} // namespace

QString GroupTree::Normalize(const QString& group) {
    if (group.isEmpty())
        return {};
    QStringList parts;
    for (const QStringView part : QStringView(group).split(Separator)) {
        const QStringView trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed.toString());
    }
    return parts.join(Separator);
}

QStringList GroupTree::Ancestry(const QString& normalizedPath) {
    QStringList paths;
    for (qsizetype at = normalizedPath.indexOf(Separator); at >= 0;
         at = normalizedPath.indexOf(Separator, at + 1))
        paths.append(normalizedPath.left(at));
    if (!normalizedPath.isEmpty())
        paths.append(normalizedPath);
    return paths;
}

void GroupTree::Build(const QStringList& groupOfSession) {
    nodes_.assign(1, Node{});
    index_.clear();
    for (int session = 0; session < groupOfSession.size(); ++session) {
        // Stored groups are normal already; only a hand-edited file makes this do any work.
        const QString& stored = groupOfSession[session];
        const QString path = stored == Normalize(stored) ? stored : Normalize(stored);
        nodes_[static_cast<std::size_t>(NodeFor(path))].sessions.push_back(session);
    }
}

int GroupTree::NodeFor(const QString& path) {
    if (path.isEmpty())
        return 0;
    if (const auto found = index_.constFind(path); found != index_.cend())
        return found.value();
    const qsizetype cut = path.lastIndexOf(Separator);
    const int parent = cut < 0 ? 0 : NodeFor(path.left(cut));
    Node node;
    node.path = path;
    node.title = cut < 0 ? path : path.mid(cut + 1);
    node.depth = parent == 0 ? 0 : nodes_[static_cast<std::size_t>(parent)].depth + 1;
    const int id = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(node));
    nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
    index_.insert(path, id);
    return id;
}

void GroupTree::SetCollapsed(const QString& path, bool collapsed) {
    if (collapsed)
        collapsed_.insert(path);
    else
        collapsed_.remove(path);
}

std::vector<GroupTree::Row> GroupTree::Rows(const std::vector<bool>* matches) const {
    std::vector<Row> rows;
    if (nodes_.empty())
        return rows;
    std::vector<int> counts(nodes_.size(), 0);
    Count(0, matches, counts);
    rows.reserve(nodes_.size() + static_cast<std::size_t>(counts[0]));
    Emit(0, matches, counts, rows);
    return rows;
}

int GroupTree::Count(int node, const std::vector<bool>* matches, std::vector<int>& counts) const {
    const Node& here = nodes_[static_cast<std::size_t>(node)];
    int count = 0;
    for (const int session : here.sessions)
        count += Kept(matches, session) ? 1 : 0;
    for (const int child : here.children)
        count += Count(child, matches, counts);
    counts[static_cast<std::size_t>(node)] = count;
    return count;
}

void GroupTree::Emit(int node, const std::vector<bool>* matches, const std::vector<int>& counts,
                     std::vector<Row>& rows) const {
    const Node& here = nodes_[static_cast<std::size_t>(node)];
    if (node != 0) {
        Row header;
        header.kind = Row::Kind::Header;
        header.path = here.path;
        header.title = here.title;
        header.depth = here.depth;
        header.count = counts[static_cast<std::size_t>(node)];
        header.collapsed = IsCollapsed(here.path);
        rows.push_back(std::move(header));
        if (rows.back().collapsed)
            return;
    }
    for (const int session : here.sessions) {
        if (!Kept(matches, session))
            continue;
        Row row;
        row.session = session;
        rows.push_back(std::move(row));
    }
    for (const int child : here.children)
        if (counts[static_cast<std::size_t>(child)] > 0)
            Emit(child, matches, counts, rows);
}
