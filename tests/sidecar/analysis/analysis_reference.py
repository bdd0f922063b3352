#!/usr/bin/python3
"""An independent reference for kavriapp's frame analysis, in numpy.

Written from what the analysis must compute, not from the C++ code: it makes
seeded raw frames, and afterwards checks the result images that the program
made of them against its own computation.

  analysis_reference.py frames DIR SIDE MUX SEED
      Writes SIDE x SIDE raw frames with MUXTYPE = MUX into DIR, named as a
      ramp names them: Frame_R000r_M000g_N000k.fits for ramp r = 1..2, group
      g = 1..2 and read k = 1..2; and a window pair Window_1.fits,
      Window_2.fits (SIDE x SIDE/2 for SIDE 2048, else 512 x 256).

  analysis_reference.py check DIR MUX
      Reads the program's results DIR/out/NAME.fits and compares each with
      the reference computed from the frames in DIR:
        cds      CDS of R1 M1 N1 and R1 M2 N2
        fowler1  Fowler CDS of [R1 M1 N1, R1 M2 N1], 1 ramp of 1 read
        fowler4  Fowler CDS of all eight frames, 2 ramps of 2 reads
        noise    CDS noise of the pairs (R1 M1 N1, R1 M2 N1), (R2 M1 N1, R2 M2 N1)
        window   CDS of the window pair (saved uncorrected)
      A value agrees when it is within one float ulp of the reference or
      within 1e-6 of it relatively. Exit status 0 when all agree.

Exit status 2 on wrong usage; the caller checks first that numpy and astropy
import.
"""
import functools
import os
import sys

import numpy as np
from astropy.io import fits

SQRT2 = 1.4142135623730951


def frame_name(ramp, group, read):
    return "Frame_R%04d_M%04d_N%04d" % (ramp, group, read)


def window_shape(side):
    """(rows, columns) of the window pair."""
    return (side // 2, side) if side == 2048 else (256, 512)


# ------------------------------------------------------------------ frames

def synthetic_frame(rng, rows, columns, band_bias, flux, time):
    """Bias per 64-column band, a random-walk row drift, signal growing
    with time outside the 4 reference rows and columns at each edge, read
    noise, and a few wild pixels, some in the reference columns."""
    bias = np.repeat(band_bias, 64)[:columns]
    drift = np.cumsum(rng.normal(0.0, 0.7, rows))
    image = rng.standard_normal((rows, columns), dtype=np.float32).astype(np.float64) * 8.0
    image += bias[np.newaxis, :] + drift[:, np.newaxis]
    image[4:rows - 4, 4:columns - 4] += flux[4:rows - 4, 4:columns - 4] * time
    wild_rows = rng.integers(0, rows, 12)
    wild_columns = np.concatenate([rng.integers(0, 4, 4), rng.integers(columns - 4, columns, 4),
                                   rng.integers(0, columns, 4)])
    image[wild_rows, wild_columns] = np.where(np.arange(12) % 2 == 0, 65535.0, 0.0)
    return np.clip(np.rint(image), 0, 65535).astype(np.uint16)


def write_frame(path, data, mux):
    hdu = fits.PrimaryHDU(data)
    hdu.header["MUXTYPE"] = (mux, "1:H1RG, 2:H2RG")
    hdu.writeto(path, overwrite=True)


def make_frames(folder, side, mux, seed):
    rng = np.random.default_rng(seed)
    bands = (side + 63) // 64
    band_bias = rng.normal(9000.0, 400.0, bands)
    flux = rng.uniform(0.0, 40.0, (side, side))
    for ramp in (1, 2):
        for group in (1, 2):
            for read in (1, 2):
                time = 1 + 6 * (group - 1) + read
                data = synthetic_frame(rng, side, side, band_bias, flux, time)
                write_frame(os.path.join(folder, frame_name(ramp, group, read) + ".fits"), data, mux)
    rows, columns = window_shape(side)
    window_flux = rng.uniform(0.0, 40.0, (rows, columns))
    for index in (1, 2):
        data = synthetic_frame(rng, rows, columns, band_bias, window_flux, index * 5)
        write_frame(os.path.join(folder, "Window_%d.fits" % index), data, mux)


# ------------------------------------------------------------------ the analysis

@functools.lru_cache(maxsize=None)
def read_frame(folder, name):
    """Each frame read once, and kept read-only."""
    frame = fits.getdata(os.path.join(folder, name + ".fits")).astype(np.float64)
    frame.flags.writeable = False
    return frame


def row_correction(image, outputs, edge_rows):
    """Each band of width / outputs columns loses the mean of its first and
    its last edge_rows rows, halved; row sums are added in row order."""
    rows, columns = image.shape
    width = columns // outputs
    corrected = image.copy()
    for band in range(outputs):
        values = image[:, band * width:(band + 1) * width]

        def mean_of(selected):
            total = 0.0
            for row_sum in selected.sum(axis=1):
                total += float(row_sum)
            return total / (width * selected.shape[0])

        offset = (mean_of(values[:edge_rows]) + mean_of(values[rows - edge_rows:])) * 0.5
        corrected[:, band * width:(band + 1) * width] -= offset
    return corrected


def accepted_range(values, trim):
    values = np.sort(values)
    values = values[trim:values.size - trim]
    median = values[values.size // 2]
    deviation = values.std(ddof=1)
    if deviation == 0:
        deviation = 1.0
    return median - 6 * deviation, median + 6 * deviation


def column_correction(image, half_window=4, statistics_columns=4):
    """Every row loses the mean of the 4 leftmost and 4 rightmost values of
    the rows within half_window of it, pooled, using only values inside six
    deviations of the median of the whole image's outer columns (sorted,
    trimmed by a tenth at each end)."""
    rows, columns = image.shape
    outer_left = image[:, :statistics_columns].ravel()
    outer_right = image[:, columns - statistics_columns:].ravel()
    trim = int(outer_left.size * 0.1)
    left_low, left_high = accepted_range(outer_left, trim)
    right_low, right_high = accepted_range(outer_right, trim)
    left = image[:, :4]
    right = image[:, columns - 4:]
    left_ok = (left >= left_low) & (left <= left_high)
    right_ok = (right >= right_low) & (right <= right_high)
    corrected = image.copy()
    for row in range(rows):
        first = 0 if row <= half_window else row - half_window
        last = min(row + half_window, rows - 1)
        left_values = left[first:last + 1][left_ok[first:last + 1]]
        right_values = right[first:last + 1][right_ok[first:last + 1]]
        if left_values.size == 0 or right_values.size == 0:
            continue
        corrected[row] -= np.concatenate([left_values, right_values]).mean()
    return corrected


def finish(image, mux):
    """Full frames (mux x 1024 square) are corrected; all are rounded once."""
    rows, columns = image.shape
    if rows == columns == mux * 1024:
        image = column_correction(row_correction(image, 16 * mux, 4))
    return image.astype(np.float32)


def cds(folder, mux, first, second):
    return finish(read_frame(folder, second) - read_frame(folder, first), mux)


def fowler(folder, mux, ramps, reads):
    sums = [None, None]
    for ramp in range(1, ramps + 1):
        for group in (1, 2):
            for read in range(1, reads + 1):
                frame = read_frame(folder, frame_name(ramp, group, read))
                sums[group - 1] = frame if sums[group - 1] is None else sums[group - 1] + frame
    n = ramps * reads
    return finish(sums[1] / n - sums[0] / n, mux)


def noise(first_cds, second_cds):
    return ((second_cds.astype(np.float64) - first_cds.astype(np.float64)) / SQRT2).astype(np.float32)


def references(folder, mux):
    f = frame_name
    first_pair = cds(folder, mux, f(1, 1, 1), f(1, 2, 1))
    second_pair = cds(folder, mux, f(2, 1, 1), f(2, 2, 1))
    return {
        "cds": cds(folder, mux, f(1, 1, 1), f(1, 2, 2)),
        "fowler1": fowler(folder, mux, 1, 1),
        "fowler4": fowler(folder, mux, 2, 2),
        "noise": noise(first_pair, second_pair),
        "window": cds(folder, mux, "Window_1", "Window_2"),
    }


# ------------------------------------------------------------------ comparison

def compare(name, ours_path, reference):
    with fits.open(ours_path) as hdus:
        header = hdus[0].header
        ours = hdus[0].data
        if header["BITPIX"] != -32 or ours is None or ours.shape != reference.shape:
            print("%-8s FAIL: BITPIX %s, shape %s, expected -32 and %s"
                  % (name, header["BITPIX"], None if ours is None else ours.shape, reference.shape))
            return False
        ours = ours.astype(np.float64)
    expected = reference.astype(np.float64)
    difference = np.abs(ours - expected)
    ulp = np.spacing(np.abs(reference)).astype(np.float64)
    agrees = (difference <= ulp) | (difference <= 1e-6 * np.abs(expected))
    bad = int(np.count_nonzero(~agrees))
    print("%-8s %s: %d x %d, %d values differ at all, largest difference %.3g, %d beyond tolerance"
          % (name, "ok" if bad == 0 else "FAIL", reference.shape[1], reference.shape[0],
             int(np.count_nonzero(difference)), float(difference.max()), bad))
    if bad:
        index = np.unravel_index(np.argmax(np.where(agrees, 0, difference)), difference.shape)
        print("         first worst at row %d, column %d: ours %r, reference %r"
              % (index[0], index[1], ours[index], expected[index]))
    return bad == 0


def main(arguments):
    if len(arguments) == 5 and arguments[0] == "frames":
        make_frames(arguments[1], int(arguments[2]), int(arguments[3]), int(arguments[4]))
        return 0
    if len(arguments) == 3 and arguments[0] == "check":
        folder, mux = arguments[1], int(arguments[2])
        results = references(folder, mux)
        good = True
        for name, reference in results.items():
            good = compare(name, os.path.join(folder, "out", name + ".fits"), reference) and good
        return 0 if good else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
