// The storage view's chart: one item that paints the sunburst or the treemap of the host's ready
// state and turns pointer input over it into chart state. Geometry is prepared on the UI thread in
// updatePolish (outlines and tiles only when their cache keys change, colours on every frame) and
// copied into two scene-graph geometry nodes; where the scene graph renders in software, a painter
// child draws the same shapes instead. Treemap labels are always painted by that child.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

#include "gui/storage/chart_frame.h"
#include "gui/storage/storage_host.h"

class QSGGeometryNode;

namespace qorv {

class ChartPainter;

class ChartCanvas : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qorv::StorageHost* host READ host WRITE set_host NOTIFY host_changed)
    Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY dark_changed)
    // True when this item paints through the software fallback (the painter child).
    Q_PROPERTY(bool software READ software NOTIFY software_changed)

public:
    explicit ChartCanvas(QQuickItem* parent = nullptr);
    ~ChartCanvas() override;

    StorageHost* host() const { return host_; }
    void set_host(StorageHost* host);
    bool dark() const { return dark_; }
    void set_dark(bool dark);
    bool software() const { return software_; }

Q_SIGNALS:
    void host_changed();
    void dark_changed();
    void software_changed();
    // A right click over the chart, at this item's local position: open the context menu there.
    void menu_requested(QPointF position);

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& next, const QRectF& previous) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void schedule();
    bool software_api() const;
    // Fill frame_ (and the meshes) for the current state.
    void prepare_sunburst(Ready& ready, ChartCaches& caches);
    void prepare_treemap(Ready& ready, ChartCaches& caches);

    QPointer<StorageHost> host_;
    QMetaObject::Connection host_connection_;
    bool dark_ = false;
    bool software_ = false;
    ChartPainter* painter_ = nullptr;

    // Prepared on the UI thread, read by updatePaintNode while the UI thread waits.
    std::shared_ptr<ChartFrame> frame_;
    // The mesh the shapes node shows and whether its triangles (not only colours) are new.
    const chart::Mesh* shapes_ = nullptr;
    chart::Mesh treemap_mesh_;
    chart::Mesh outline_mesh_;
    bool canvas_prints_ = false;
    std::optional<QPointF> last_hover_;  // scene position of the last pointer move handled

    QSGGeometryNode* shapes_node_ = nullptr;
    QSGGeometryNode* outline_node_ = nullptr;
};

}  // namespace qorv
