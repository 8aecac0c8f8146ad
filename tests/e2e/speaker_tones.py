"""The tones in a recording of the program's speaker (SDL's disk audio driver)."""
import array
from pathlib import Path

SAMPLE_RATE = 48000  # the speaker's audio format: signed 16-bit native-endian, one channel


def tones_in_recording(path, shortest=0.02):
    """The tones in a recording of SDL's disk audio driver, as (hertz, seconds) in order. A square
    wave's half periods of one length make one tone; silence ends it. Bits shorter than `shortest`
    seconds (the cut half period where one tone gives way to the next) are left out."""
    samples = array.array("h")
    samples.frombytes(Path(path).read_bytes())
    runs = []  # [sign, length] of each stretch of samples of one sign
    for s in samples:
        sign = (s > 0) - (s < 0)
        if runs and runs[-1][0] == sign:
            runs[-1][1] += 1
        else:
            runs.append([sign, 1])
    tones = []  # [half period in samples, samples in all]
    after_silence = True
    for sign, length in runs:
        if sign == 0:
            after_silence = True
            continue
        if not after_silence and abs(tones[-1][0] - length) <= 1:
            tones[-1][1] += length
        else:
            tones.append([length, length])
        after_silence = False
    return [(round(SAMPLE_RATE / (2 * half)), total / SAMPLE_RATE)
            for half, total in tones if total >= shortest * SAMPLE_RATE]
