// "Confirm, then run": a view asks with the dialog's texts and what OK runs, which holds the pending
// plan and whatever proves it still current; the dialog only accepts or rejects. Nothing of the plan
// travels through QML, so an answer can only ever apply to the question this side asked last.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <string>

namespace qorv {

class Confirmation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each view holds its own.")

public:
    using QObject::QObject;

    // Opens the dialog (asked); a question still open is replaced by this one.
    void ask(const std::string& title, const std::string& body, const std::string& ok, const std::string& cancel,
             std::function<void()> on_ok);
    // OK: runs what was asked for, once. Nothing when no question is open.
    Q_INVOKABLE void accept();
    // Cancel or Escape: the question is dropped.
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void asked(const QString& title, const QString& body, const QString& ok, const QString& cancel);

private:
    std::function<void()> on_ok_;
};

}  // namespace qorv
