/* A whole run through libKAVRI's public header only, as an outside C program
   would make it: init, discovery, handles, register traffic, a download,
   power and telemetry, a GigE and a USB science frame, a FITS file, free.
   The emulator's control socket (KAVRISIM_DIR) starts the science data. */
#include "KAVRI.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* A handle packs the card id above the link: 0x0101 << 16 | link. The 2048 pixels of one frame are
   later written as a 64 by 32 image. */
enum { kCardId = 0x0101, kCardMask = 0x01, kPixels = 2048, kSciencePort = 42307 };

/* Counting failures instead of stopping lets every later step still run, and one run reports all
   broken calls; any count gives exit status 1. */
static int failures = 0;

/* Prints KAVRI_Error() with the failed condition, so the library's last message shows why a call
   refused. */
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s (KAVRI_Error: \"%s\")\n", __FILE__, __LINE__, #cond,             \
                    KAVRI_Error());                                                                                    \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* The emulator's test pattern (sim/generators/framepattern.h). */
static uint16_t patternPixel(uint64_t frame, uint64_t pixel)
{
    /* For frame 0, pixel 0 gives 0 and pixel 1 gives v = 3, and 3 ^ 0 = 3. */
    uint64_t v = frame * 0x9E37u + pixel * 3u + (pixel >> 16) * 0x51u;
    return (uint16_t)(v ^ (v >> 16));
}

/* Stops at the first pixel that differs; a count of 0 holds the pattern trivially. */
static int holdsPattern(uint64_t frame, const uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (pixels[i] != patternPixel(frame, i))
            return 0;
    return 1;
}

/* One command on the emulator's control channel; 1 when it answered "ok". */
static int emulator(const char* command)
{
    /* Without KAVRISIM_DIR, or with a path too long for sun_path, no connection is tried and the
       command counts as failed. */
    const char* dir = getenv("KAVRISIM_DIR");
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (!dir || snprintf(address.sun_path, sizeof address.sun_path, "%s/control.sock", dir) >=
                    (int)sizeof address.sun_path)
        return 0;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    char line[256];
    /* The command is sent as one newline-ended line; anything beyond 254 characters is cut off by
       snprintf. */
    snprintf(line, sizeof line, "%s\n", command);
    int ok = write(fd, line, strlen(line)) == (ssize_t)strlen(line);
    char reply[4096];
    size_t held = 0;
    /* Reads until the reply has "ok\n" or "error:", the peer closes, or the buffer is full.
       Re-terminating after each read keeps strstr within the bytes received. */
    while (ok && held + 1 < sizeof reply) {
        ssize_t got = read(fd, reply + held, sizeof reply - 1 - held);
        if (got <= 0)
            break;
        held += (size_t)got;
        reply[held] = 0;
        if (strstr(reply, "ok\n") || strstr(reply, "error:"))
            break;
    }
    reply[held] = 0;
    close(fd);
    /* Success needs both a complete write and an "ok\n" in the reply; an "error:" reply returns 0. */
    return ok && strstr(reply, "ok\n") != NULL;
}

/* A handle is asked for only when discovery listed kCardId; otherwise 0, which main treats as no
   card. */
static unsigned long handleFor(KAVRI_CardInfo* cards, uint16_t n, int link)
{
    for (uint16_t i = 0; i < n; ++i)
        if (cards[i].cardId == kCardId)
            return KAVRI_GetHandle(kCardId, link);
    return 0;
}

static void registers(unsigned long gige, const char* folder)
{
    uint32_t value = 0;
    /* Each register is written and then read back, so a pass shows the value reached the card and
       was not only accepted. */
    CHECK(KAVRI_WriteKAVRIReg(gige, kCardMask, 0x0150, 0x1234) == 0);
    CHECK(KAVRI_ReadKAVRIReg(gige, kCardMask, 0x0150, &value) == 0 && value == 0x1234);
    CHECK(KAVRI_WriteASICReg(gige, 0x01, 0x4010, 0x0ABC, false) == 0);
    CHECK(KAVRI_ReadASICReg(gige, 0x01, 0x4010, &value, false, false) == 0 && value == 0x0ABC);

    char kvr[512];
    snprintf(kvr, sizeof kvr, "%s/regs.kvr", folder);
    FILE* file = fopen(kvr, "w");
    CHECK(file != NULL);
    if (file) {
        /* The downloaded line "150 4321" must read back as 0x4321 in register 0x0150, so both
           numbers in the file are taken as hex. */
        fputs("150 4321\n", file);
        fclose(file);
    }
    CHECK(KAVRI_DownloadKAVRIFile(gige, kCardMask, kvr) == 0);
    CHECK(KAVRI_ReadKAVRIReg(gige, kCardMask, 0x0150, &value) == 0 && value == 0x4321);
    remove(kvr);
}

static void powerAndTelemetry(unsigned long usb)
{
    const int supplies[] = {KAVRI_PWR_CTRL_5V_ASIC, KAVRI_PWR_CTRL_VREF1};
    float volts = 0;
    /* VREF1 is set before the supplies are switched on. The readback must match within 1 mV, and
       the FPGA rail reads about 4.97 V. */
    CHECK(KAVRI_SetVoltage(usb, kCardMask, KAVRI_PWR_DAC_VREF1, 1.0f) == 0);
    CHECK(KAVRI_EnablePower(usb, kCardMask, supplies, 2) == 0);
    CHECK(KAVRI_GetVoltage(usb, kCardMask, KAVRI_PWR_DAC_VREF1, &volts) == 0 && fabsf(volts - 1.0f) < 0.001f);
    CHECK(KAVRI_GetTelemetry(usb, kCardMask, KAVRI_TLM_V_FPGA, &volts) == 0 && fabsf(volts - 4.97f) < 0.01f);
    /* Sized by the highest telemetry item plus one, the count that KAVRI_GetTelemetryAll fills. */
    float all[KAVRI_TLM_I_USB_3P3 + 1];
    CHECK(KAVRI_GetTelemetryAll(usb, kCardMask, all) == 0);
    CHECK(fabsf(all[KAVRI_TLM_V_VREF1] - 1.0f) < 0.01f);
    CHECK(KAVRI_DisablePower(usb, kCardMask, supplies, 2) == 0);
}

static void gigeFrameToFits(unsigned long gige, const char* folder)
{
    int bufferKB = 0;
    /* The interface is configured before the emulator is told to send one 2048-pixel frame. The
       read then waits up to 5000 for it. */
    CHECK(KAVRI_ConfigureGigeScienceInterface(gige, kCardMask, 0, kPixels, kSciencePort, &bufferKB) == 0);
    CHECK(emulator("science A start 2048 frames=1"));
    const uint16_t* frame = KAVRI_ReadGigeScienceFrame(gige, 5000);
    CHECK(frame != NULL && holdsPattern(0, frame, kPixels));
    if (frame) {
        char name[512];
        snprintf(name, sizeof name, "%s/fits/frame.fits", folder);
        KAVRI_FitsKeyword key;
        memset(&key, 0, sizeof key);
        strcpy(key.keyword, "FRAMENUM");
        key.valueType = 0;
        key.intValue = 1;
        strcpy(key.comment, "frame number");
        /* The frame is written as 64 by 32 with one integer keyword. The "fits" subfolder does not
           exist yet and must be made by the call. */
        CHECK(KAVRI_WriteFitsFile(name, 64, kPixels / 64, frame, 1, &key) == 0);
        FILE* written = fopen(name, "rb");
        CHECK(written != NULL);
        if (written) {
            char head[9] = {0};
            /* A FITS file opens with the "SIMPLE  " card. head has a ninth, zero byte so strcmp
               stops after eight. */
            CHECK(fread(head, 1, 8, written) == 8 && strcmp(head, "SIMPLE  ") == 0);
            fclose(written);
        }
        remove(name);
        snprintf(name, sizeof name, "%s/fits", folder);
        /* The subfolder is removed here so that rmdir of the temporary folder at the end can
           succeed. */
        rmdir(name);
    }
    CHECK(KAVRI_CloseGigeScienceInterface(gige, kCardMask) == 0);
}

static void usbFrame(unsigned long usb)
{
    CHECK(KAVRI_ConfigureUSBScienceInterface(usb, kCardMask, 0, kPixels, 4) == 0);
    CHECK(emulator("science A start 2048 frames=1"));
    const uint16_t* frame = KAVRI_ReadUSBScienceFrame(usb, 5000);
    CHECK(frame != NULL && holdsPattern(0, frame, kPixels));
    CHECK(KAVRI_CloseUSBScienceInterface(usb, kCardMask) == 0);
}

int main(void)
{
    /* mkdtemp replaces the XXXXXX in place, so folder then names the created directory. */
    char folder[] = "/tmp/flat_c_run.XXXXXX";
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        return 1;
    }
    /* Before any call the error text must be empty. */
    CHECK(KAVRI_Error()[0] == 0);
    CHECK(KAVRI_LibVersion() == Lib_Version);
    CHECK(KAVRI_Init() == 0);
    uint16_t n = 0;
    KAVRI_CardInfo* cards = NULL;
    /* With zero and null arguments, discovery returns the library's own exported m_cardInfo array,
       not a copy; KAVRI_Free must reset it to NULL. */
    CHECK(KAVRI_CheckInterfaces(0, NULL, 0, &n, &cards) == 0);
    CHECK(n >= 1 && cards == m_cardInfo);
    const unsigned long gige = handleFor(cards, n, KAVRI_IF_GIGE);
    const unsigned long usb = handleFor(cards, n, KAVRI_IF_USB);
    CHECK(gige == ((unsigned long)kCardId << 16 | KAVRI_IF_GIGE));
    CHECK(usb == ((unsigned long)kCardId << 16 | KAVRI_IF_USB));
    /* The steps need both links; when either handle is 0 they are skipped and the failed checks
       above are the report. */
    if (gige && usb) {
        registers(gige, folder);
        powerAndTelemetry(usb);
        gigeFrameToFits(gige, folder);
        usbFrame(usb);
    }
    CHECK(KAVRI_Free() == 0);
    CHECK(m_cardInfo == NULL);
    rmdir(folder);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    else
        printf("whole run through the C interface passed\n");
    return failures ? 1 : 0;
}
