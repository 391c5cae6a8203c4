// Serves qsTrId()/qtTrId() from the program's translation tables, so QML names texts by their dotted
// key and QQmlEngine::retranslate() refreshes them after a language change.
#pragma once

#include <QTranslator>

namespace qorv {

class KeyTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    // Only id-based lookups (no context) of keys the tables hold; anything else falls through to Qt.
    QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace qorv
