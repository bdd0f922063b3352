#pragma once
// What the download fuzz targets share: the input read as the downloads
// read their files, and the promises every parsed plan must keep.
#include "downloads/downloadplan.h"
#include "downloads/textlines.h"

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>

// The input as a file the line-by-line formats read.
inline QStringList inputLines(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readTextLines(buffer);
}

// The input as a whole text, as the load file is read.
inline QString inputText(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QTextStream(&buffer).readAll();
}

inline void require(bool promise)
{
    if (!promise)
        std::abort();
}

// A plan stops with a text or not at all; writes reach somebody; blocks hold
// 16-bit words; pauses stay within 0 to 65535 ms; script loads name a file.
inline void checkPlan(const DownloadPlan& plan, int lineCount)
{
    require(plan.stopped == !plan.error.isEmpty());
    require(plan.steps.size() <= lineCount + 1);
    for (const DownloadStep& step : plan.steps) {
        if (const auto* write = std::get_if<RegisterWrite>(&step)) {
            require((write->mask & 0xFF) != 0 || !write->failurePrefix.isEmpty());
        } else if (const auto* block = std::get_if<BlockWrite>(&step)) {
            require((block->mask & 0xFF) != 0);
            require(block->data.size() <= lineCount);
            for (unsigned int word : block->data)
                require(word <= 0xFFFF);
        } else if (const auto* pause = std::get_if<Pause>(&step)) {
            require(pause->milliseconds >= 0 && pause->milliseconds <= 65535);
        } else if (const auto* script = std::get_if<ScriptLoad>(&step)) {
            require(!script->name.isEmpty());
        }
    }
}
