#pragma once
#include "kavri_export.h"
#include "mil.h"

#include <QString>
#include <atomic>
#include <cstdint>

class KavriInterface;

// The record the grab-start hook counts into.
struct GrabHookData {
    MIL_ID* pMilImage;
    MIL_ID milDigitizer;
    std::atomic<int64_t> nGrabStarts; // raised on the frame grabber's thread
};

// Camera Link science data through the Matrox Solios frame grabber: opens the
// grabber with a DCF file, sets up the card's Camera Link output and grabs
// continuously into a ring of frame buffers that the caller reads in order.
//
// The frame grabber's objects are class-wide: every object of the process
// shares one application, system, digitizer, buffer ring and the capture
// that writes into it. Whichever object opens, closes or restarts stops that
// capture first, so nothing it writes into is freed under it.
class KAVRI_EXPORT MatroxSolios {
public:
    MatroxSolios();
    // Stops the capture when it still counts into this object's hook record.
    ~MatroxSolios();
    MatroxSolios(const MatroxSolios&) = delete;
    MatroxSolios& operator=(const MatroxSolios&) = delete;

    bool OpenSoliosCard(QString dcfFile);
    bool ConfigScienceInterface(KavriInterface* kavri, unsigned short mode, QString dcfFile, unsigned short word0,
                                unsigned short width, unsigned short height, short* nBuffers,
                                unsigned char cardMask);
    int StartAsyncCapture(int nFrameBuffers, bool start);
    void GrabFramesAsync(int nFrameBuffers);
    void HaltBackgroundCapture();
    bool StopAsyncCapture();
    int FramesAvailable();
    // The next grabbed frame in ring order, or null when none waits (or when
    // frames were overwritten before they were fetched: the error text then
    // counts them, and the next call returns the oldest frame still intact).
    // A file name saves the frame as TIFF; see LastFrameSaved().
    unsigned short* GetNextFrameAsync(QString fileName, bool show);
    // False when the frame GetNextFrameAsync returned last was to be saved and
    // its file was not written; the error text then says why.
    bool LastFrameSaved() const { return m_bLastFrameSaved; }
    void CloseImageView();
    bool SetFrameSize(int x, int y);
    bool CloseSoliosCard();
    int64_t GetReservedMemory();
    QString GetLastErrString();
    bool CheckMilError(QString where);
    static long GrabStart(long hookType, long eventId, void* hookData);
    static long GotFrameHook(long hookType, long eventId, void* hookData);

    // Bytes of one ring buffer (width x height x 1 or 2 bytes): a reader of a
    // frame pointer reads no more than this. An 8-bit digitizer gives half of
    // what a 16-bit reader of width x height pixels expects.
    int64_t FrameBufferBytes();

    // The grabbing flag belongs with the shared capture it describes.
    static bool m_bGrabbing;
    int64_t m_nCurrentConsumerBuffer;
    QString m_errorString;
    int m_nDigitizers;
    GrabHookData m_hookData;

    static MIL_ID m_MilApplication;
    static MIL_ID m_MilSystem;
    static MIL_ID m_MilDigitizer[2];
    static MIL_ID m_MilDisplay;
    static MIL_ID m_MilImage[8192];
    static int64_t m_nbFrames;
    // Written by the frame hook on the grabber's thread with release order.
    static std::atomic<int64_t> m_nCurrentProducerBuffer;

private:
    struct MilError {
        MIL_INT code;
        QString message;
    };
    static MilError lastMilError(); // what the frame grabber's error query reports now
    bool failWithMilError(QString where, const MilError& error);
    void resetRing();
    void freeRingBuffers(bool release);
    bool saveFrame(MIL_ID buffer, const QString& fileName);
    bool fail(const QString& text); // the text becomes the error text; the call fails

    // Frames the hook reported since the capture started; published after the
    // pixels (release), read before them (acquire).
    static std::atomic<int64_t> m_nGrabbedFrames;
    static GrabHookData* m_pCaptureHookData; // hook record of the running capture
    static int64_t m_nFrameBytes;
    int64_t m_nFetchedFrames;
    int64_t m_nLostFrames;
    bool m_bLastFrameSaved;
};
