// The root view of the main window: owns the phase (start, scanning, ready, failed) and the configuration
// in force, runs the scan lifecycle, and exposes what the QML frame binds to.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/app/mode.h"
#include "gui/app/state.h"
#include "gui/shell/mode_table.h"
#include "gui/shell/poll_task.h"

class QQmlEngine;

namespace qorv {

// What the root view begins with: the configuration in force and, with a folder, its scan under way.
// Made before the application object where it can be, so the scan runs while Qt sets itself up.
struct Launch {
    Config config;
    // Scanning, or failed when the scan could not start; none without a folder.
    std::optional<Phase> scan;
    std::chrono::steady_clock::time_point started;  // when the scan began
    // Loads the configuration ("settings: {e}" on standard error and the defaults when it fails) and,
    // with a folder, starts scanning it exactly as typed.
    static Launch at_start(std::optional<std::string> folder);
};

class AppView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root view is created by the application shell.")

    // Each group announces itself only when one of its values changed, so a hover over the chart does
    // not make the toolbar read its texts again.
    Q_PROPERTY(PhaseKind phase READ phase_kind NOTIFY phase_changed)
    Q_PROPERTY(qorv::modes::Mode mode READ mode NOTIFY phase_changed)
    Q_PROPERTY(QString failedText READ failed_text NOTIFY phase_changed)
    Q_PROPERTY(QString scanTitle READ scan_title NOTIFY scan_changed)
    Q_PROPERTY(QString scanCounters READ scan_counters NOTIFY scan_changed)
    Q_PROPERTY(QString rootLabel READ root_label NOTIFY toolbar_changed)
    Q_PROPERTY(QString rootTip READ root_tip NOTIFY toolbar_changed)
    // Why the root shows nothing (it cannot be read, is no folder, or is empty); empty otherwise. The
    // folder chip, where the focus then waits, says it to a screen reader.
    Q_PROPERTY(QString rootNotice READ root_notice NOTIFY toolbar_changed)
    Q_PROPERTY(bool rescanEnabled READ rescan_enabled NOTIFY toolbar_changed)
    Q_PROPERTY(QString summary READ summary NOTIFY summary_changed)
    // The modes in toolbar order, for its segments: label (a text key), icon and value (a Mode).
    Q_PROPERTY(QVariantList modeSegments READ mode_segments CONSTANT)
    // The ready screen of the current mode; empty outside the ready phase.
    Q_PROPERTY(QUrl screen READ screen NOTIFY phase_changed)
    // The ready screen the running scan will open with, which the window makes while it runs; empty
    // outside the scanning phase.
    Q_PROPERTY(QUrl nextScreen READ next_screen NOTIFY phase_changed)

public:
    enum class PhaseKind { Start, Scanning, Ready, Failed };
    Q_ENUM(PhaseKind)

    // The scan's polling tick once a cancel was asked for.
    static constexpr std::chrono::milliseconds CANCEL_TICK{5};

    // Loads the configuration ("settings: {e}" on standard error and the defaults when it fails) and,
    // with a command-line folder, starts scanning it exactly as typed.
    explicit AppView(std::optional<std::string> folder, QObject* parent = nullptr);
    // Takes over what was launched: its configuration and its scan.
    explicit AppView(Launch launch, QObject* parent = nullptr);
    ~AppView() override;

    // The engine whose QML shows this view: the mode controllers it asks for as singletons are this
    // view's (ModeView::singleton). Said before the engine loads the window; one view per engine.
    void show_in(QQmlEngine* engine);
    static AppView* shown_by(QQmlEngine* engine);

    // The window that shows this view; the settings dialog opens in it.
    void set_window(QWindow* window) { window_ = window; }
    QWindow* window() const { return window_; }

    // Starts a full scan of paths (raw bytes): the phase becomes scanning, or failed when the scan
    // cannot start. The previous phase goes at once; whatever ran in it is abandoned, not cancelled.
    void start(std::vector<std::string> paths);
    // Asks the frame to open the folder chooser; its answer arrives in folder_chosen().
    Q_INVOKABLE void choose_folder();
    // The chooser's answer: local folders start a scan, anything else (or nothing) is ignored.
    Q_INVOKABLE void folder_chosen(const QList<QUrl>& folders);
    // Loads the configuration again: none on success, else the translated "error.config" text; the
    // configuration in force stays then.
    std::optional<std::string> reload_config();
    Q_INVOKABLE void set_mode(qorv::modes::Mode mode);
    Q_INVOKABLE void rescan_all();
    // Sets the running scan's cancel flag; the phase changes once the worker has stopped.
    Q_INVOKABLE void cancel_scan();
    Q_INVOKABLE void open_settings();

    // The polling step of a full scan; true when the task is done. started: when the scan began.
    bool poll_scan(std::chrono::steady_clock::time_point started);

    const Phase& phase() const { return phase_; }
    Phase& phase() { return phase_; }
    const Config& config() const { return config_; }
    bool profile() const { return profile_; }
    bool scan_polling() const { return scan_task_.active(); }

    PhaseKind phase_kind() const;
    Mode mode() const;
    QString scan_title() const;
    QString scan_counters() const;
    QString failed_text() const;
    QString root_label() const;
    QString root_tip() const;
    QString root_notice() const;
    bool rescan_enabled() const;
    QString summary() const;
    QVariantList mode_segments() const;
    QUrl screen() const;
    QUrl next_screen() const;
    // A mode's controller by its class; their classes are known to the table of modes only. QML
    // reaches each as a singleton of its class (ModeView::singleton).
    template <class T>
    T* mode_view() const {
        return findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // The modes in toolbar order, each with its controller.
    const std::vector<ModeEntry>& modes() const { return modes_; }
    // The repaint of the whole window, every mode view and the frame; the mode views ask for it
    // through the host (AppViewHost).
    void repaint() { request_repaint(); }

Q_SIGNALS:
    // Something the window shows may have changed: the "repaint" of this view, which the mode
    // views follow. The groups below are what the frame itself binds to.
    void changed();
    void phase_changed();
    void scan_changed();
    void toolbar_changed();
    void summary_changed();
    void folder_chooser_requested();

private:
    // Replaces the phase; the old phase's polling task stops with it.
    void set_phase(Phase next);
    // Shows a scan that was started, or that failed to start, and polls it.
    void adopt(Phase scan, std::chrono::steady_clock::time_point started);
    // Emits changed(), then the signal of each group whose values differ from the last announced ones.
    void request_repaint();
    // With profiling: one line on standard error once the first frame of the ready screen is on screen.
    void profile_ready_drawn(std::chrono::steady_clock::time_point ended, std::chrono::steady_clock::time_point taken);
    // With profiling: one line on standard error once the first frame after the cancel is on screen.
    void profile_cancel_drawn(std::chrono::steady_clock::time_point asked, std::chrono::steady_clock::time_point ended);

    // What the frame was last told, one group per signal.
    struct PhaseShown {
        PhaseKind phase = PhaseKind::Start;
        Mode mode = Mode::Storage;
        QString failed;
        bool operator==(const PhaseShown&) const = default;
    };
    struct ScanShown {
        QString title, counters;
        bool operator==(const ScanShown&) const = default;
    };
    struct ToolbarShown {
        QString root_label, root_tip, root_notice;
        bool rescan = false;
        bool operator==(const ToolbarShown&) const = default;
    };
    PhaseShown shown_phase_;
    ScanShown shown_scan_;
    ToolbarShown shown_toolbar_;
    QString shown_summary_;

    Phase phase_;
    PollTask scan_task_;  // belongs to a scanning phase; reset with every phase change
    Config config_;
    bool profile_ = false;
    // When the running scan was asked to stop; the profile line measures from there.
    std::optional<std::chrono::steady_clock::time_point> cancel_asked_;
    QPointer<QWindow> window_;
    std::vector<ModeEntry> modes_;  // their controllers are children of this view
};

}  // namespace qorv
