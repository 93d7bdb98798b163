#pragma once

#include <any>
#include <functional>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/thread_pool.h"
#include "platform/installed_info.h"
#include "protocol/launcher_records.h"
#include "service/game_file_restorer.h"
#include "service/game_run.h"
#include "service/launcher_service.h"
#include "service/multi_file_downloader.h"
#include "service/multi_file_patcher.h"
#include "service/patch_step_builder.h"
#include "service/progress_calculators.h"

namespace ZELK::Service {

// The step of the launcher's flow.
enum MainStep : int {
    Preparing = 0,
    InstallReady = 1,
    InstallResume = 2,
    Installing = 3,
    PatchReady = 4,
    PatchStarting = 5,
    Patching = 6,
    Ready = 7,
};

// The launcher's service: decides at start-up between install, resume,
// patch, start and hand-off to a running game, then installs the game into
// the chosen folder, patches it version by version, restores damaged files,
// records it and starts it.
//
// Threads: the start-up steps run on the base's pool; button commands, the
// file-update job and every run start go through one serial strand
// (`commandStrand_`); each install, patch or restore is a GameRun whose body
// runs on `taskPool_` and owns its stop token and current worker, so a stop
// is `run->cancel(); run->wait();`. The install-path confirmation runs on the
// page's own thread, the progress refresh on the timer's workers, restores
// on patcher workers. The service keeps what outlives a run: the records,
// versions, the install's kept downloader and the planned patch chain
// (touched only by the run body in progress, one at a time). Restores run one
// at a time under `restoreMutex_`, and a game start runs once under
// `startMutex_`.
class LauncherMainService : public LauncherService, public IGameFileRestoreHost {
public:
    explicit LauncherMainService(Platform::LauncherWindowType windowType, LauncherScreens screens = {});
    ~LauncherMainService() override;

    // ILauncherService.
    void stop() override;
    void getLaucherCommandline() override;
    void execute() override;
    std::shared_ptr<Core::ITimer> createTimer() override;
    void finishWithError() override;

    int getMainStep() const { return mainStep_.load(); }

    // Start-up and windows.
    bool createCommandlineManager();
    bool checkDuplicateRun();
    bool checkInstalled(const Core::InstalledAppInfo& record);
    bool checkPatchNeeded(const Core::InstalledAppInfo& record);
    static std::string getAppComplete(const Core::InstalledAppInfo& record);
    bool requestGameVersions();
    bool requestReleaseVersions();
    bool requestGameFiles(const std::string& version);
    bool computeInstallSize();
    static bool hasGameFiles(const std::string& folder);
    void showMainWindow();
    void showInstallGameWindow();
    void showSelectPathWindow();
    bool requestPromotions(const std::shared_ptr<Core::LauncherGamePromotionInfo>& info);
    std::string formatSizeText(double gigabytes, bool twoDecimals) const;

    // Commands, progress and reports.
    void onMainButtonClicked();
    void runMainButtonCommand();
    void onInstallPageConfirmed();
    void onFileUpdateClicked();
    void confirmGameFileUpdate();
    void queueGameFileUpdate();
    void refreshProgress();
    void getProgressFigures(std::string& percentText, uint64_t& processed, uint64_t& total);
    void getStepTexts(std::string& stateText, std::string& buttonText, std::string& percentText) const;
    std::pair<std::string, std::string> formatProgressSize(uint64_t bytes, bool megabytesOnly) const;
    static std::string formatGroupedNumber(double value);
    void postLauncherStatus(const std::string& detail);
    void stopWithError() override;

    // Game start and hand-off.
    std::filesystem::path getGameExecutablePath();
    void startGame();
    void forwardToRunningGame(const std::filesystem::path& executable);
    static void assignAnyValue(const std::any& value, std::string& out);

    // Install.
    void onInstallPathConfirmed();
    void installGame(GameRun& run);

    // Patch.
    void patchGame(GameRun& run);
    bool restoreGameFile(GameRun& run, const std::string& version, const std::string& path);

    // IGameFileRestoreHost (also used by the service itself).
    std::string getInstallPath() override;
    std::vector<std::string> getVersions() override;
    std::string getGameInstallPathName() override;
    bool requestReleaseVersionsInto(std::vector<std::string>& versions) override;
    bool requestGameFilesInto(std::vector<Protocol::LauncherFileItem>& files, const std::string& version) override;
    bool requestPatchLists(const std::string& fromVersion, const std::string& toVersion,
                           std::vector<Protocol::LauncherPatchItem>& modifyFiles,
                           std::vector<Protocol::LauncherFileItem>& addFiles,
                           std::vector<std::string>& removeFiles) override;
    bool downloadSingleFile(const std::string& path, const std::string& fileHash, uint32_t fileSize,
                            const std::string& downloadUrl, bool isFullPath) override;
    void setErrorText(const std::string& text) override { LauncherService::setErrorText(text); }

private:
    struct PatchStep {
        std::string toVersion;
        std::string fromVersion;
        std::vector<PatchFileEntry> patchEntries;
        std::vector<DownloadFileEntry> downloadEntries;
        std::vector<std::string> removedPaths;
        bool done = false;
        uint64_t startOffset = 0;
        std::shared_ptr<MultiFileDownloader> downloader;  // kept for a resumed run
        std::shared_ptr<MultiFilePatcher> patcher;        // kept for a resumed run
        bool downloaderReady = false;
        bool patcherReady = false;
        bool prepared = false;
    };

    std::shared_ptr<LauncherMainService> self();
    // Changes the main step; a cancelled run's changes are dropped, since the
    // stop command has set the step it leaves.
    void enterStep(int step, const GameRun* run = nullptr);
    // The stop commands: stop, then the paused `step`.
    void stopRun(int step);
    // Queues `command` on the strand.
    void onStrand(std::function<void(LauncherMainService&)> command);
    // On the strand: starts `body` as the new run on `taskPool_`; false when
    // a run is still in progress.
    bool startRun(GameRun::Kind kind, std::function<void(LauncherMainService&, GameRun&)> body);
    // The latest run, finished or not; null before the first.
    std::shared_ptr<GameRun> currentRun();
    // A restore of the game start, as a run of its own.
    bool restoreForStart(const std::string& version, const std::string& path);
    // Clicks are accepted again once a step leaves 1 or 4 behind.
    void releaseProcessingAtRest();
    void setInstallPath(const std::string& path);
    std::string firstVersion();
    // The game's folder name for the record: the link's, else the record's.
    std::string gameFolderName();
    Core::InstalledAppInfo currentRecord();
    bool requestReleaseVersionsInto(std::vector<std::string>& versions, bool intoMember);
    bool requestPatchInfo(const std::string& fromVersion, const std::string& toVersion, PatchStepLists& lists);
    void removePreviousInstall(const Core::InstalledAppInfo& record, const std::string& newInstallPath);
    void finishInstallRecord();
    void refreshShortcuts();
    // The log line of a finished install or patch: the bytes its workers
    // wrote and its seconds.
    static void logMeasure(const char* work, const RunMeasure& measure);
    // The install, then (unless stopped or failed) the patch to the newest version.
    void installThenPatch(GameRun& run);
    void updateGameFiles(GameRun& run);
    // The next patch plans its chain anew.
    void resetPatchPlan();
    // Stores the game's record and writes its file; false when not written.
    bool writeRecord(Core::InstalledAppInfo record);
    // The game's icon (meta.json's "icon", inside the game folder; "" when
    // it names none). False, after the error exit, when meta.json can't be read.
    bool gameIconPath(std::string& iconPath);

    // Patch road.
    std::string patchWorkFolder();
    bool planPatch(GameRun& run);
    bool isKnownGameVersion(const std::string& version);
    bool prepareStep(PatchStep& step, const std::string& workFolder);
    bool downloadStepFiles(GameRun& run, PatchStep& step);
    bool applyStepPatches(GameRun& run, PatchStep& step, const std::string& workFolder);
    void cleanUpAfterPatch(const PatchStep& step);
    bool saveStepRecord(const std::string& appId, const PatchStep& step);

    std::unique_ptr<Core::ThreadPool> taskPool_;      // run bodies
    std::unique_ptr<Core::ThreadPool> commandStrand_;  // one worker: commands, in order

    std::mutex viewMutex_;  // guards the views and models
    std::shared_ptr<UI::ZELKViewRef> mainView_;
    std::shared_ptr<UI::ZELKViewRef> selectPathView_;
    std::shared_ptr<UI::ZELKViewRef> installGameView_;
    std::shared_ptr<UI::ZELKLauncher> mainModel_;
    std::shared_ptr<UI::ZELKLauncherSelectPath> selectPathModel_;
    std::shared_ptr<UI::ZELKLauncherInstallGame> installGameModel_;

    std::mutex dataMutex_;  // guards versions_, installPath_ and installedInfo_
    std::vector<std::string> versions_;
    std::string installPath_;
    std::shared_ptr<Core::InstalledInfo> installedInfo_;

    // Written by one task at a time (start-up, then the run in progress).
    std::vector<Protocol::LauncherFileItem> gameFiles_;
    std::shared_ptr<MultiFileDownloader> installDownloader_;  // kept while fileListReady_
    std::shared_ptr<IFileProcessingPercentageCalculator> installCalculator_;
    std::shared_ptr<IFileProcessingPercentageCalculator> patchCalculator_;  // of the planned chain
    std::vector<PatchStep> patchSteps_;
    std::unordered_set<std::string> patchFileMap_;
    std::atomic<uint64_t> requiredSize_{0};
    std::atomic<bool> fileListReady_{false};
    std::atomic<bool> resetProgressBeforePatch_{true};
    std::atomic<bool> gameDataFound_{false};

    std::mutex textMutex_;  // guards stateText_, buttonText_, patchTargetVersion_
    std::string stateText_;
    std::string buttonText_;
    std::string patchTargetVersion_;
    int shownStep_ = 0;  // timer thread only

    std::mutex runMutex_;  // guards run_
    std::shared_ptr<GameRun> run_;
    std::mutex stepMutex_;  // orders a run's step changes against its cancel
    std::atomic<int> mainStep_{Preparing};
    std::atomic<bool> processing_{true};
    std::atomic<bool> fileUpdateRunning_{false};

    std::shared_ptr<LauncherGameFileRestorer> restorer_;
    std::mutex restoreMutex_;  // serialises restores; guards restorer_ and restoreRun_
    GameRun* restoreRun_ = nullptr;  // the run whose restore is in progress
    std::mutex startMutex_;    // held while the game starts
    bool gameStarted_ = false;  // under startMutex_: the window closes after a start, no second one
};

}  // namespace ZELK::Service
