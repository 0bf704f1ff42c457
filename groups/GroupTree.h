#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

// The dashboard's groups: a tree made from the sessions' group paths, nested with '/'
// ("Berlin/Floor 2" is "Floor 2" inside "Berlin"), and the order in which the dashboard shows
// them: the sessions without a group first, then each top group where its first session stands in
// the file, its own sessions before its subgroups, subgroups in the same first-seen order.
//
// A header counts every session beneath it, subgroups included, or, with a filter, every matching
// one; a group with no match is left out. A collapsed group shows its header alone: its sessions
// and its subgroups' headers are not shown. Collapse state is kept by path, also for a path that no
// session uses now, so that a group that empties and fills again stays as the user left it.
//
// Plain data, no widgets; one thread at a time. Build is linear in the number of sessions.
class GroupTree {
public:
    struct Row {
        enum class Kind { Header, Session };
        Kind kind = Kind::Session;
        int session = -1; // Session rows: the index given to Build
        QString path;     // Header rows: the whole path, as Normalize gives it
        QString title;    // Header rows: the last part of the path
        int depth = 0;    // Header rows: 0 for a top group
        int count = 0;    // Header rows: the sessions beneath, matching the filter
        bool collapsed = false;

        bool operator==(const Row&) const = default;
    };

    // The form a group is stored in: parts trimmed, empty parts dropped ("/ A //B " is "A/B").
    static QString Normalize(const QString& group);
    // The path and every path above it, the top first: "A/B/C" gives "A", "A/B", "A/B/C".
    static QStringList Ancestry(const QString& normalizedPath);

    // The sessions' groups in file order; index i is session i. Paths are normalised here.
    void Build(const QStringList& groupOfSession);

    void SetCollapsed(const QString& path, bool collapsed);
    bool IsCollapsed(const QString& path) const { return collapsed_.contains(path); }
    const QSet<QString>& Collapsed() const { return collapsed_; }
    void SetCollapsedPaths(const QSet<QString>& paths) { collapsed_ = paths; }

    // The rows to show, in order. matches, when given, says per session whether the filter keeps
    // it; its size is the number of sessions built.
    std::vector<Row> Rows(const std::vector<bool>* matches = nullptr) const;

private:
    struct Node {
        QString path;
        QString title;
        int depth = 0;
        std::vector<int> sessions;
        std::vector<int> children; // indices into nodes_
    };

    int NodeFor(const QString& path);
    // Counts the matching sessions beneath node, storing each node's count in counts.
    int Count(int node, const std::vector<bool>* matches, std::vector<int>& counts) const;
    void Emit(int node, const std::vector<bool>* matches, const std::vector<int>& counts,
              std::vector<Row>& rows) const;

    std::vector<Node> nodes_; // nodes_[0] is the root: the sessions without a group
    QHash<QString, int> index_;
    QSet<QString> collapsed_;
};
