// Saving screen images to HX16.PRN.
#include "print/ScreenImage.h"

#include <cstring>

namespace print {

namespace {

void SetCurrentFileName(screen::SharedFlags& flags, const char* name) {
    std::strncpy(flags.currentFileName, name, sizeof flags.currentFileName - 1);
    flags.currentFileName[sizeof flags.currentFileName - 1] = '\0';
}

// For the duration of a save: F6 is off and the current file is HX16.PRN.
// Both are put back as they were (an error screen under the save may have
// its own), which outside such screens is F6 on and HX16.CAL.
class SaveScope {
public:
    explicit SaveScope(screen::SharedFlags& flags) : flags_(flags), f6_(flags.f6Permission) {
        std::memcpy(name_, flags_.currentFileName, sizeof name_);
        flags_.f6Permission = false;
        SetCurrentFileName(flags_, kPrnFileName);
    }
    ~SaveScope() {
        std::memcpy(flags_.currentFileName, name_, sizeof name_);
        flags_.f6Permission = f6_;
    }
    SaveScope(const SaveScope&) = delete;
    SaveScope& operator=(const SaveScope&) = delete;

private:
    screen::SharedFlags& flags_;
    bool f6_;
    char name_[sizeof screen::SharedFlags::currentFileName];
};

// Opens the image file for appending, creating it when it is missing.
bool OpenForAppend(dosio::DosIo& dos, const char* prnPath, uint16_t& handle) {
    const dosio::CallOutcome opened = dos.OpenFile(prnPath, pc::kAccessReadWriteDenyAll, handle, false);
    switch (opened) {
    case dosio::CallOutcome::Ok: return true;
    case dosio::CallOutcome::Aborted: dos.Abort();
    case dosio::CallOutcome::Cancelled: return false;
    case dosio::CallOutcome::Failed: break;
    }
    if (dos.LastErrorCode() != dosio::kErrorFileNotFound) {
        dos.ReportDosError();
        return false;
    }
    if (!dos.CheckDiskSpace(static_cast<uint32_t>(kImageBytes))) return false;
    return dos.CreateNewFile(prnPath, 0, handle) == dosio::CallOutcome::Ok;
}

}  // namespace

void CaptureScreenImage(pc::Machine& machine, ScreenImage& image) {
    const pc::Cell* video = machine.Video();
    size_t at = 0;
    for (int row = 0; row < pc::kRows; ++row) {
        for (int column = 0; column < pc::kColumns; ++column) image[at++] = video[row * pc::kColumns + column].ch;
        image[at++] = '\r';
        image[at++] = '\n';
    }
}

bool SaveScreenImage(dosio::DosIo& dos, screen::SharedFlags& flags, const char* prnPath) {
    if (!flags.f6Permission || flags.criticalErrorInProgress) return false;
    SaveScope scope(flags);

    // The screen as it was when F6 was pressed, before any error box.
    ScreenImage image{};
    CaptureScreenImage(dos.Machine(), image);

    uint16_t handle = 0;
    if (!OpenForAppend(dos, prnPath, handle)) return false;
    uint32_t position = 0;
    bool written = dos.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position) == dosio::CallOutcome::Ok &&
                   dos.WriteFile(handle, image.data(), static_cast<uint16_t>(image.size())) == dosio::CallOutcome::Ok;
    if (dos.CloseFile(handle) != dosio::CallOutcome::Ok) written = false;
    return written;
}

}  // namespace print
