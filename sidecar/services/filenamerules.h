#pragma once
#include <QStringList>

// What kavriapp reads from the names of the files the user chose.

// The two firmware flags of the exposure record, from the microcode path
// (folders included, case ignored).
struct FirmwareFlags {
    bool vertWindowFirmware = false; // a vertical-window build (ramp or SFI)
    bool subFrame = false;           // the SFI vertical-window build
};
FirmwareFlags firmwareFlagsFromMicrocodeName(const QString& microcodePath);

// The plausibility questions of the initialisation for the mode's file names
// (the microcode and DCF fields as typed), in the order they are asked; a No
// stops the initialisation. The DCF name only counts over Camera Link.
struct FileNameQuestions {
    QStringList questions;
    // Fast mode with an H1RG microcode: once every question is answered Yes,
    // the stored mux type becomes 1.
    bool h1rgMicrocode = false;
};
FileNameQuestions fileNameQuestions(bool slowMode, bool cameraLink, const QString& microcodeText,
                                    const QString& dcfText);
