#pragma once
// Manual register files: the Manual Command tab's working set (ASIC access
// options, block fields, both register tables with the values last read)
// in an INI file, one for each ASIC type. Reading, writing and comparing are
// rules on a record of the tab; the window moves the record to and from its
// widgets, QSettings moves it to and from the file.
#include <QString>
#include <QStringList>
#include <QVector>

class QSettings;

struct ManualRegisterRow {
    QString address;
    QString writeValue;
    QString readValue;
    bool flag = false; // ASIC rows: 24-bit reads (SIDECAR) or mSPI access (ACADIA)

    bool operator==(const ManualRegisterRow& o) const
    {
        return address == o.address && writeValue == o.writeValue && readValue == o.readValue && flag == o.flag;
    }
};

struct ManualRegisterBlocks {
    QString readAddress;
    QString readLength;
    QString writeAddress;
    QStringList writeData; // one entry per line of the data field

    bool operator==(const ManualRegisterBlocks& o) const
    {
        return readAddress == o.readAddress && readLength == o.readLength && writeAddress == o.writeAddress &&
               writeData == o.writeData;
    }
};

// The tab as the file keeps it; texts without blanks around them.
struct ManualRegisterTab {
    bool dmaMspi = false;    // chkDMA
    bool asicRead24 = false; // chkASICRd24bit
    ManualRegisterBlocks asicBlocks;
    QVector<ManualRegisterRow> asicRows;
    QVector<ManualRegisterRow> cardRows; // flag unused
    ManualRegisterBlocks cardBlocks;

    bool operator==(const ManualRegisterTab& o) const
    {
        return dmaMspi == o.dmaMspi && asicRead24 == o.asicRead24 && asicBlocks == o.asicBlocks &&
               asicRows == o.asicRows && cardRows == o.cardRows && cardBlocks == o.cardBlocks;
    }
    bool operator!=(const ManualRegisterTab& o) const { return !(*this == o); }
};

// The entries of a block data field: split at line feeds, empty parts kept
// (a final line end gives a last empty entry), each trimmed.
QStringList BlockDataEntries(const QString& plainText);

// Trims every text of a record taken from the widgets, as the file keeps it.
ManualRegisterTab TrimmedTab(ManualRegisterTab tab);

// Whether the tab differs from the file: every text compared trimmed, the
// values last read too.
bool ManualRegisterTabDiffers(const ManualRegisterTab& file, const ManualRegisterTab& window);

// Reads the record from the file; missing keys read as empty text or false,
// flags as truth ("1", "true").
ManualRegisterTab ReadManualRegisterFile(QSettings& settings);

// Writes the record into the file, arrays anew, flags as "1" or "0". The
// caller syncs and checks the file.
void WriteManualRegisterFile(QSettings& settings, const ManualRegisterTab& tab);
