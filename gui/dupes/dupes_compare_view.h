// What the comparison of two folders shows, as typed values: the header (badge and both sides), the
// body (running, done or failed, with the identical files, the errors and the loss lines) and the
// sections. Each group announces itself only when one of its values changed, so opening a section
// does not rebuild the loss lines and a repaint that changed nothing rebuilds nothing.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "gui/app/dupes/results.h"

namespace qorv {

struct Ready;

// One side of the comparison.
struct DupeSide {
    Q_GADGET
    QML_VALUE_TYPE(dupeSide)
    Q_PROPERTY(QString letter MEMBER letter)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString size MEMBER size)

public:
    QString letter, path, size;
    bool operator==(const DupeSide&) const = default;
};

struct DupeDiffRow {
    Q_GADGET
    QML_VALUE_TYPE(dupeDiffRow)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString size MEMBER size)

public:
    QString text, size;
    bool operator==(const DupeDiffRow&) const = default;
};

struct DupeDiffSection {
    Q_GADGET
    QML_VALUE_TYPE(dupeDiffSection)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(int section MEMBER section)  // Section, as toggle_section takes it
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString arrow MEMBER arrow)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString size MEMBER size)
    Q_PROPERTY(bool expanded MEMBER expanded)
    Q_PROPERTY(QList<qorv::DupeDiffRow> rows MEMBER rows)
    Q_PROPERTY(QString more MEMBER more)

public:
    QString id;
    int section = 0;
    QString icon, arrow, title, size;
    bool expanded = false;
    QList<DupeDiffRow> rows;
    QString more;
    bool operator==(const DupeDiffSection&) const = default;
};

struct DupeLossLine {
    Q_GADGET
    QML_VALUE_TYPE(dupeLossLine)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool danger MEMBER danger)

public:
    QString text;
    bool danger = false;
    bool operator==(const DupeLossLine&) const = default;
};

class DupesCompareView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The comparison belongs to the Duplicates view.")

    Q_PROPERTY(bool open READ open NOTIFY open_changed)
    Q_PROPERTY(QString badge READ badge NOTIFY header_changed)
    Q_PROPERTY(qorv::DupeSide a READ a NOTIFY header_changed)
    Q_PROPERTY(qorv::DupeSide b READ b NOTIFY header_changed)
    Q_PROPERTY(BodyKind body READ body NOTIFY body_changed)
    Q_PROPERTY(QString failed READ failed NOTIFY body_changed)
    Q_PROPERTY(QString same READ same NOTIFY body_changed)
    Q_PROPERTY(QString sameSize READ same_size NOTIFY body_changed)
    Q_PROPERTY(QString errors READ errors NOTIFY body_changed)
    Q_PROPERTY(QList<qorv::DupeLossLine> loss READ loss NOTIFY body_changed)  // A, then B
    Q_PROPERTY(QList<qorv::DupeDiffSection> sections READ sections NOTIFY sections_changed)

public:
    enum class BodyKind { Running = 0, Done = 1, Failed = 2 };
    Q_ENUM(BodyKind)

    using QObject::QObject;

    // r: the results while the Duplicates mode shows them, else null; their open comparison as
    // shown below the chart root, or none.
    void refresh(const Ready* ready, const DupeResults* r);

    bool open() const { return open_; }
    QString badge() const { return header_.badge; }
    DupeSide a() const { return header_.a; }
    DupeSide b() const { return header_.b; }
    BodyKind body() const { return body_.kind; }
    QString failed() const { return body_.failed; }
    QString same() const { return body_.same; }
    QString same_size() const { return body_.same_size; }
    QString errors() const { return body_.errors; }
    QList<DupeLossLine> loss() const { return body_.loss; }
    QList<DupeDiffSection> sections() const { return sections_; }

Q_SIGNALS:
    void open_changed();
    void header_changed();
    void body_changed();
    void sections_changed();

private:
    struct Header {
        QString badge;
        DupeSide a, b;
        bool operator==(const Header&) const = default;
    };
    struct Body {
        BodyKind kind = BodyKind::Running;
        QString failed, same, same_size, errors;
        QList<DupeLossLine> loss;
        bool operator==(const Body&) const = default;
    };
    bool open_ = false;
    Header header_;
    Body body_;
    QList<DupeDiffSection> sections_;
};

}  // namespace qorv
