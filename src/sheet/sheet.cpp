/*
 * Holds the widget-free sheet rules: item lists built once on first call and shared by every box,
 * and the mappings from selected indices to coefficients, level values and codes, and from
 * question numbers to grid positions.
 */
#include "sheet/sheet.h"

#include <QCollator>

static QStringList numberedItems(const QString& prefix, int first, int last) {
    QStringList items;
    for (int i = first; i <= last; ++i)
        items << prefix + QString::number(i);
    return items;
}

const QStringList& competenceItems() {
    static const QStringList items = [] {
        QStringList list{QStringLiteral("NC")};
        // Index 0 is "NC", 1..30 are "C10".."C39", 31 is "C310" and 32..91 are "C40".."C99", for
        // 92 items.
        list << numberedItems(QStringLiteral("C"), 10, 39) << QStringLiteral("C310")
             << numberedItems(QStringLiteral("C"), 40, 99);
        return list;
    }();
    return items;
}

const QStringList& coefficientItems() {
    // Index i holds "i+1", so coefficient(i) equals the number the box shows.
    static const QStringList items = numberedItems(QString(), 1, 20);
    return items;
}

const QStringList& skillLinkItems() {
    // There are 18 items, and each index equals its link number.
    static const QStringList items = numberedItems(QString(), 0, skillRows);
    return items;
}

int coefficient(int selectedIndex) {
    return selectedIndex < 0 ? 0 : selectedIndex + 1;
}

float levelvalue(int index) {
    switch (index) {
    case 0:
        return 1.0f;
    case 1:
        return 0.5f;
    default:
        return 0.0f;
    }
}

QString levelcode(int index) {
    switch (index) {
    case 0:
        return QStringLiteral("TA");
    case 1:
        return QStringLiteral("PA");
    default:
        return QStringLiteral("NA");
    }
}

int levelindex(const QString& code) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    if (collator.compare(code, QStringLiteral("TA")) == 0)
        return 0;
    if (collator.compare(code, QStringLiteral("PA")) == 0)
        return 1;
    return 2;
}

QuestionPlace questionplace(int n) {
    // Question 23 gives {2, 23}, 24 gives {3, 1} and 46 gives {3, 23}.
    if (n <= questionsPerGrid)
        return {2, n};
    return {3, n - questionsPerGrid};
}
