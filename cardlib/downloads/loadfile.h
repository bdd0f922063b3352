#pragma once
// Load files: a list of register scripts to download one after the other,
// with lines that choose the cards and ASICs they go to and pauses between
// them. A keyword is the first field of the line ("#" starts a comment);
// lines count from 0 in the messages. A file without load lines is
// downloaded whole as one register script.
#include "downloads/downloadplan.h"

#include <QStringList>

struct LoadFileSettings {
    QString fileName;
    QString folder; // the load file's own folder: scripts not found by their name are looked up there
    bool dma = false;
    unsigned char cardMask = 0; // 0: the file's "kavri_select" lines choose
    unsigned char asicMask = 0; // 0: the file's "asic_select" lines choose
};

class LoadFileParser {
public:
    explicit LoadFileParser(const LoadFileSettings& settings);
    DownloadPlan parse(const QString& text);

    // Split at CR LF, LF CR, a lone CR or a lone LF; empty lines are kept.
    static QStringList splitLines(const QString& text);

private:
    struct Line {
        QString text;      // comment dropped, trimmed, case kept
        QStringList fields; // split at single blanks
        QString keyword;   // first field, lower-cased
    };
    struct Keyword {
        const char* word;
        bool (LoadFileParser::*applies)() const;
        void (LoadFileParser::*handle)(const Line& line);
    };
    static const Keyword kKeywords[];

    static Line prepare(const QString& raw);
    static bool isLoadLine(const Line& line);
    bool cardSelectApplies() const { return m_settings.cardMask == 0; }
    bool asicSelectApplies() const { return m_settings.asicMask == 0; }
    bool always() const { return true; }
    void selectCards(const Line& line);
    void selectAsics(const Line& line);
    // The mask of the listed numbers 1 to 8, or a stop with the keyword's texts.
    void selection(const Line& line, const char* noArguments, const char* badNumber, unsigned char& mask);
    void wait(const Line& line);
    void load(const Line& line);

    LoadFileSettings m_settings;
    unsigned char m_cardMask;
    unsigned char m_asicMask;
    int m_line = 0;
    DownloadPlan m_plan;
};
