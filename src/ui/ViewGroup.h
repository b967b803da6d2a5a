#pragma once

#include "ui/views/OrvanelleColor.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlListProperty>

#include <utility>
#include <vector>

namespace orvanelle::ui {

// The palette colour as Qt draws it.
[[nodiscard]] QColor qColor(const Rgb& color);

// Replaces `current` with `next`; true when they differed, so the caller notifies only then.
template <typename Content>
bool replaceIfChanged(Content& current, Content next) {
    if (current == next) return false;
    current = std::move(next);
    return true;
}

// The entries of a list a group shows QML. Entry objects outlive updates, so a view bound to an
// entry keeps it (and its animations); each entry notifies only when its own content changed.
template <typename Entry>
class EntryList {
public:
    // True when the number of entries changed.
    bool update(QObject* owner, const std::vector<typename Entry::Content>& contents) {
        const auto wanted = static_cast<qsizetype>(contents.size());
        const bool resized = entries_.size() != wanted;
        // A removed entry may still be bound until the views see the new count.
        while (entries_.size() > wanted) entries_.takeLast()->deleteLater();
        while (entries_.size() < wanted) entries_.append(new Entry(owner));
        for (qsizetype index = 0; index < wanted; ++index) entries_[index]->set(contents[static_cast<std::size_t>(index)]);
        return resized;
    }

    // Read-only for QML: the group alone decides what the list holds.
    [[nodiscard]] QQmlListProperty<Entry> property(QObject* owner) {
        return QQmlListProperty<Entry>(owner, &entries_, &count, &at);
    }

    [[nodiscard]] qsizetype size() const { return entries_.size(); }
    [[nodiscard]] Entry* operator[](qsizetype index) const { return entries_.at(index); }

private:
    static qsizetype count(QQmlListProperty<Entry>* list) { return static_cast<QList<Entry*>*>(list->data)->size(); }
    static Entry* at(QQmlListProperty<Entry>* list, qsizetype index) {
        const auto* entries = static_cast<QList<Entry*>*>(list->data);
        return index >= 0 && index < entries->size() ? entries->at(index) : nullptr;
    }

    QList<Entry*> entries_;
};

}  // namespace orvanelle::ui
