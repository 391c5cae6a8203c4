/*
 * Holds the root view's state as one phase (start, scanning, ready or failed) and moves it from
 * one to the next. A folder from the command line, the chooser or a rescan goes through
 * start_scan_phase, and adopt puts the resulting phase in place and, when a scan runs, spawns the
 * task that calls poll_scan. poll_scan stores progress until the job ends, then turns its result
 * into a ready, start or failed phase. The getters compute their values from phase_ at each call,
 * so a change of phase has to be followed by request_repaint, which sends the signals. With
 * QORV_PROFILE set, the ready and cancel paths also report when their screen was drawn.
 */
#include "gui/shell/app_view.h"

#include <QFile>
#include <QHash>
#include <QQmlEngine>
#include <QVariantMap>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/scan.h"
#include "core/text.h"
#include "gui/app/labels.h"
#include "gui/app/shutdown.h"
#include "gui/app/i18n.h"
#include "gui/app/kind_of.h"
#include "gui/app/mode_job.h"
#include "gui/app/texts.h"
#include "gui/shell/qtext.h"
#include "gui/shell/replace.h"

namespace qorv {
namespace {

// The scan's threads make way for the window's thread, whose first frame then comes sooner; on an idle
// machine the scan takes the processors all the same.
constexpr int SCAN_THREAD_NICE = 10;

void print_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

std::string joined_roots(const std::vector<std::string>& roots) {
    std::string out;
    for (const auto& r : roots) {
        if (!out.empty()) out += ", ";
        out += shown_name(r);
    }
    return out;
}

// The scan's threads start ahead of the window's set-up; their priority keeps them behind it.
// started: when the scan began, as `qorv-bench scan` counts its own time.
Phase start_scan_phase(std::vector<std::string> paths, const Config& config,
                       std::chrono::steady_clock::time_point& started) {
    // Shown as the tree will name them, so the window never shows a text the scan did not follow.
    for (std::string& p : paths) p = scan_root_name(p);
    // The options get a copy of the paths, because the list itself moves into the scanning phase
    // below, where the title and the finished tree's roots are taken from it.
    ScanOptions options;
    options.roots.assign(paths.begin(), paths.end());
    options.excludes = config.excludes;
    options.thread_nice = SCAN_THREAD_NICE;
    // Taken before the job starts, so the elapsed time includes starting it. The caller's variable
    // is set even when the start fails.
    started = std::chrono::steady_clock::now();
    auto job = start_scan(options);
    // A scan that cannot start comes back as a phase like any other, so callers hand both outcomes
    // to adopt without a check of their own.
    if (!job.ok()) return PhaseFailed{start_error_text(job.error())};
    // Has to come before the return, which moves the job out of `job`.
    shutdown::watch(job->cancel);
    return PhaseScanning{std::move(job).value(), std::move(paths), ScanProgress{}};
}

}  // namespace

// A configuration that fails to load does not stop the scan: it runs with the default Config of a
// new Launch. Without a folder, launch.scan stays empty and the view remains on its start phase.
Launch Launch::at_start(std::optional<std::string> folder) {
    Launch launch;
    auto loaded = Config::load();
    if (loaded.ok()) {
        launch.config = std::move(loaded).value();
    } else {
        print_line("settings: " + loaded.error().text());
        // And in the words every start of a scan uses for it.
        if (folder) print_line(config_error_text(loaded.error()));
    }
    if (folder) launch.scan = start_scan_phase({*folder}, launch.config, launch.started);
    return launch;
}

AppView::AppView(std::optional<std::string> folder, QObject* parent)
    : AppView(Launch::at_start(std::move(folder)), parent) {}

// Config and scan are moved out of launch separately, so taking the first leaves the second
// intact. The modes are made before the scan is adopted, since adopt already sends the change
// signals and screens are looked up in modes_.
AppView::AppView(Launch launch, QObject* parent) : QObject(parent), config_(std::move(launch.config)) {
    profile_ = std::getenv("QORV_PROFILE") != nullptr;
    phase_ = PhaseStart{};
    modes_ = make_modes(this);
    if (launch.scan) adopt(std::move(*launch.scan), launch.started);
}

AppView::~AppView() = default;

// `changed` goes out on every call; the groups then carry the values as they stand now, each with
// its own signal. Call it after the phase is in place, or the old values are sent.
void AppView::request_repaint() {
    Q_EMIT changed();
    replace_all(*this, group(shown_phase_, {phase_kind(), mode(), failed_text()}, &AppView::phase_changed),
                group(shown_scan_, {scan_title(), scan_counters()}, &AppView::scan_changed),
                group(shown_toolbar_, {root_label(), root_tip(), root_notice(), rescan_enabled()}, &AppView::toolbar_changed),
                group(shown_summary_, summary(), &AppView::summary_changed));
}

// Ends the poll and forgets the cancel request along with the phase they belonged to. It sends no
// signal, and pointers into the old phase dangle afterwards: callers first move out what they
// still need and call request_repaint when done.
void AppView::set_phase(Phase next) {
    scan_task_ = PollTask();
    cancel_asked_.reset();
    phase_ = std::move(next);
}

// Reads the configuration again so that edited excludes count for this scan; if that fails, the
// previous one stays in use. The paths are taken by value because rescan_all passes the roots of
// the Ready that adopt is about to replace.
void AppView::start(std::vector<std::string> paths) {
    if (auto problem = reload_config()) print_line(*problem);
    std::chrono::steady_clock::time_point started;
    Phase scan = start_scan_phase(std::move(paths), config_, started);
    adopt(std::move(scan), started);
}

void AppView::adopt(Phase scan, std::chrono::steady_clock::time_point started) {
    set_phase(std::move(scan));
    // A failed start has no job to poll. The task is spawned after set_phase, which would
    // otherwise drop it again.
    if (auto* scanning = std::get_if<PhaseScanning>(&phase_)) {
        scan_task_ = PollTask::spawn<AppView>(this, [started](AppView& v) { return v.poll_scan(started); });
        scan_task_.wake_on_end(scanning->job);
    }
    request_repaint();
}

// Returns true when there is nothing left to poll, false while the job still runs.
bool AppView::poll_scan(std::chrono::steady_clock::time_point started) {
    auto* scanning = std::get_if<PhaseScanning>(&phase_);
    if (!scanning || !scanning->job) return true;
    // Read before take_finished is given the phase. If the job ends between this check and that
    // call, this stays empty and the current time stands in for it below.
    std::optional<std::chrono::steady_clock::time_point> job_ended;
    if (scanning->job->is_finished()) job_ended = scanning->job->ended_at();
    auto result =
        take_finished<ScanProgress>(*scanning, [](PhaseScanning& s, const ScanProgress& p) { s.progress = p; });
    if (!result) {
        // While a cancel is under way the screen waits for the start screen, not for counters.
        if (!cancel_asked_) request_repaint();
        return false;
    }
    // Taken at once or a tick later, the scan took as long as its job ran.
    const auto ended = job_ended.value_or(std::chrono::steady_clock::now());
    // Moved out now, since set_phase destroys the scanning phase that holds them.
    std::vector<std::string> roots = std::move(scanning->roots);
    if (result->ok()) {
        auto elapsed = ended - started;
        const auto taken = std::chrono::steady_clock::now();
        auto tree = std::make_shared<const Tree>(std::move(*result).value());
        auto ready = std::make_unique<Ready>(
            Ready::from_scan(std::move(tree), std::move(roots),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
        set_phase(std::move(ready));
        request_repaint();
        // After the repaint request, because the report waits for the first frame synchronised
        // from here on, and that frame must already show the new screen.
        if (profile_) profile_ready_drawn(ended, taken);
        return true;
    } else if (result->error() == JobError::Cancelled) {
        // Copied because set_phase clears it. It is empty when the job was cancelled other than
        // through cancel_scan, and then there is no delay to report.
        auto asked = cancel_asked_;
        set_phase(PhaseStart{});
        request_repaint();
        if (profile_ && asked) profile_cancel_drawn(*asked, ended);
        return true;
    } else {
        set_phase(PhaseFailed{to_string(JobError::Panicked)});
    }
    request_repaint();
    return true;
}

void AppView::choose_folder() { Q_EMIT folder_chooser_requested(); }

// Addresses that are not local files are skipped, and if none is left the present phase stays
// untouched. Names are turned into the file system's own bytes, which is what the scan works with.
void AppView::folder_chosen(const QList<QUrl>& folders) {
    std::vector<std::string> paths;
    for (const QUrl& url : folders) {
        if (!url.isLocalFile()) continue;
        QByteArray raw = QFile::encodeName(url.toLocalFile());
        if (!raw.isEmpty()) paths.emplace_back(raw.constData(), size_t(raw.size()));
    }
    if (paths.empty()) return;
    start(std::move(paths));
}

// Returns the error text on failure and leaves config_ as it was; nullopt means the new one is in
// place.
std::optional<std::string> AppView::reload_config() {
    auto loaded = Config::load();
    if (loaded.ok()) {
        config_ = std::move(loaded).value();
        return std::nullopt;
    }
    return config_error_text(loaded.error());
}

// The mode is stored in the ready phase, so outside it nothing is kept. The entry's `entered` hook
// runs last, when the new mode is already set and signalled.
void AppView::set_mode(Mode value) {
    if (Ready* ready = ready_of(phase_)) {
        ready->modes.set_mode(value);
        request_repaint();
    }
    for (const ModeEntry& m : modes_)
        if (m.mode == value && m.entered) m.entered();
}

void AppView::rescan_all() {
    if (const Ready* ready = ready_of(phase_)) start(ready->scan.roots);
}

// Asks the job to stop but leaves the phase alone: poll_scan changes it once the job has ended,
// and a job that finishes successfully all the same still leads to the ready screen. A second
// request keeps the first one's time, so the reported delay counts from the first click.
void AppView::cancel_scan() {
    if (auto* scanning = std::get_if<PhaseScanning>(&phase_); scanning && scanning->job) {
        if (!cancel_asked_) cancel_asked_ = std::chrono::steady_clock::now();
        scanning->job->request_cancel();
        scan_task_.hurry(CANCEL_TICK);
    }
}

namespace {

// Runs `report` once the scene as it stands now is on screen: at the swap of the first frame
// synchronised after this call (on the render thread where there is one). For the profile lines.
void when_shown(QQuickWindow* quick, QObject* context, std::function<void()> report) {
    // Shared and atomic, because the two handlers run directly on the thread that emits the
    // signals while the timer reads `done` on the UI thread. A frame synchronised earlier may
    // still swap after this call; `synced` keeps it from being taken for the new scene.
    auto synced = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto conns = std::make_shared<std::vector<QMetaObject::Connection>>();
    conns->push_back(QObject::connect(
        quick, &QQuickWindow::afterSynchronizing, context, [synced] { synced->store(true); }, Qt::DirectConnection));
    conns->push_back(QObject::connect(
        quick, &QQuickWindow::frameSwapped, context,
        [synced, done, report = std::move(report)] {
            // The exchange lets one swap through, even if more frames follow before the timer
            // removes the connections.
            if (!synced->load() || done->exchange(true)) return;
            report();
        },
        Qt::DirectConnection));
    // One report; the connections go on the UI thread once it is out.
    auto* sweeper = new QTimer(context);
    QObject::connect(sweeper, &QTimer::timeout, context, [done, conns, sweeper] {
        if (!done->load()) return;
        for (auto& c : *conns) QObject::disconnect(c);
        sweeper->deleteLater();
    });
    sweeper->start(50);
    // Asks for a frame, so the report does not depend on something else redrawing the window.
    quick->update();
}

// "<head> drawn X ms after <since> (at T); <first> after F, screen built after B", once the scene as
// it stands now is on screen; X and B count from `from`.
void profile_drawn(QWindow* window, QObject* context, const char* head, const char* since,
                   std::chrono::steady_clock::time_point from, const char* first, double first_ms) {
    using Ms = std::chrono::duration<double, std::milli>;
    // Measured now rather than in the report: this is the time until the screen was built, before
    // any wait for its frame.
    const double built_ms = Ms(std::chrono::steady_clock::now() - from).count();
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick) return;
    when_shown(quick, context, [head, since, from, first, first_ms, built_ms] {
        // Wall time in seconds since the epoch, to set the line beside other programs' records;
        // the durations use the steady clock, which clock changes do not disturb.
        const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::fprintf(stderr, "%s %.1f ms after the %s (at %.6f); %s after %.1f, screen built after %.1f\n", head,
                     Ms(std::chrono::steady_clock::now() - from).count(), since, wall, first, first_ms, built_ms);
        std::fflush(stderr);
    });
}

}  // namespace

void AppView::profile_ready_drawn(std::chrono::steady_clock::time_point ended,
                                  std::chrono::steady_clock::time_point taken) {
    using Ms = std::chrono::duration<double, std::milli>;
    // With the job ended at 0 ms, its result taken at 3 ms and the frame shown at 20 ms, the line
    // says drawn 20.0 ms after the scan's end, taken after 3.0.
    profile_drawn(window_, this, "scan: ready screen drawn", "scan's end", ended, "taken", Ms(taken - ended).count());
}

void AppView::profile_cancel_drawn(std::chrono::steady_clock::time_point asked,
                                   std::chrono::steady_clock::time_point ended) {
    using Ms = std::chrono::duration<double, std::milli>;
    profile_drawn(window_, this, "cancel: start screen drawn", "request", asked, "scan ended", Ms(ended - asked).count());
}

void AppView::open_settings() { settings_entry().open(window_); }

AppView::PhaseKind AppView::phase_kind() const {
    return kind_of<As<PhaseStart, PhaseKind::Start>, As<PhaseScanning, PhaseKind::Scanning>,
                   As<std::unique_ptr<Ready>, PhaseKind::Ready>, As<PhaseFailed, PhaseKind::Failed>>(phase_);
}

QVariantList AppView::mode_segments() const {
    QVariantList out;
    for (const ModeEntry& m : modes_)
        out.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(m.label_key)},
                               {QStringLiteral("icon"), m.icon},
                               {QStringLiteral("value"), static_cast<int>(m.mode)}});
    return out;
}

namespace {

// Which root view each engine shows; an engine leaves it as it goes.
QHash<const QQmlEngine*, QPointer<AppView>>& shown_views() {
    // The QPointer turns null when its view is destroyed, so an entry that outlives its view
    // yields null instead of a dangling pointer.
    static QHash<const QQmlEngine*, QPointer<AppView>> views;
    return views;
}

}  // namespace

void AppView::show_in(QQmlEngine* engine) {
    shown_views().insert(engine, this);
    // Removes the entry with its engine, so a later engine at the same address does not find an
    // old view. The captured pointer serves as a key and is not dereferenced, as the engine is
    // already being destroyed.
    connect(engine, &QObject::destroyed, engine, [engine] { shown_views().remove(engine); });
}

AppView* AppView::shown_by(QQmlEngine* engine) { return shown_views().value(engine); }

QUrl AppView::screen() const {
    if (!ready_of(phase_)) return {};
    for (const ModeEntry& m : modes_)
        if (m.mode == mode()) return m.screen;
    return {};
}

// Gives the first mode's screen while the scan still runs, when screen() is empty; in every other
// phase this one is empty.
QUrl AppView::next_screen() const {
    if (!std::holds_alternative<PhaseScanning>(phase_)) return {};
    for (const ModeEntry& m : modes_)
        if (m.mode == ModeStates::FIRST) return m.screen;
    return {};
}

Mode AppView::mode() const {
    const Ready* ready = ready_of(phase_);
    return ready ? ready->modes.mode : Mode::Storage;
}

QString AppView::scan_title() const {
    auto* scanning = std::get_if<PhaseScanning>(&phase_);
    if (!scanning) return {};
    return qtext(translate("scan.scanning", {{"path", joined_roots(scanning->roots)}}));
}

QString AppView::scan_counters() const {
    auto* scanning = std::get_if<PhaseScanning>(&phase_);
    if (!scanning) return {};
    std::string entries = i18n::count(scanning->progress.entries);
    std::string bytes = i18n::bytes(scanning->progress.bytes);
    // One entry has a text of its own: 1 takes "scan.progress_one", while 0 and 2 take
    // "scan.progress".
    const char* key = scanning->progress.entries == 1 ? "scan.progress_one" : "scan.progress";
    return qtext(translate(key, {{"entries", entries}, {"bytes", bytes}}));
}

QString AppView::failed_text() const {
    auto* failed = std::get_if<PhaseFailed>(&phase_);
    if (!failed) return {};
    return qtext(translate("scan.failed", {{"error", failed->error}}));
}

QString AppView::root_label() const {
    const Ready* ready = ready_of(phase_);
    if (!ready) return {};
    // The folder's own name when the root path ends in one; else (several roots, "/", "." or "..")
    // the breadcrumb label.
    if (ready->place.root != 0) {
        // If the full label is "/data/photos" and the short one "photos", the button reads
        // "photos"; where both are equal there is no shorter name, and the breadcrumb label is
        // used.
        std::string full = ready->label(ready->place.root);
        std::string last = ready->short_label(ready->place.root);
        if (last != full) return qtext(last);
    }
    return qtext(ready->crumb_label(ready->place.root));
}

QString AppView::root_tip() const {
    const Ready* ready = ready_of(phase_);
    if (!ready) return {};
    return qtext(ready->crumb_label(ready->place.root) + "\n" + translate("toolbar.choose_tip"));
}

QString AppView::root_notice() const {
    const Ready* ready = ready_of(phase_);
    return ready ? qtext(nothing_shown(*ready, ready->place.root).text) : QString();
}

bool AppView::rescan_enabled() const {
    const Ready* ready = ready_of(phase_);
    return ready && !ready->scan.subscan;
}

QString AppView::summary() const {
    const Ready* ready = ready_of(phase_);
    return ready ? qtext(scan_summary(*ready->scan.tree, ready->scan.elapsed)) : QString();
}

}  // namespace qorv
