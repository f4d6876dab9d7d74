#!/usr/bin/env python3
"""Brumvale's ROM-set tool.

usage:
  tools/romset.py --list ZIP
      Prints the zip's members in the ROM listing's own line format,
      "<name> <crc32>", each after a comment line with its size in bytes, so
      that the listing under assets/games can be filled in from them and from
      the set's published listing.
  tools/romset.py [--assets FOLDER] --game ID ZIP FOLDER
      Writes the game's extracted images into FOLDER (made when missing) from
      ZIP and the I/O board BIOS zip beside it, through the game's filled
      listings in the assets folder (FOLDER given, else the assets folder of
      the source tree). The program runs such a folder when it is given on its
      command line. A set that the program would refuse is refused with the
      program's own message.

Python 3 standard library only. Exit code 0 on success, 1 when the set or a
listing cannot be used, 2 for a wrong command line.
"""
import os
import sys
import zipfile
import zlib

# How a file is laid into its image (the board's ROM wiring).
PLAIN, EVERY_SECOND_BYTE, WORD_HALVES, SWAPPED_PAIRS, EVERY_FOURTH_BYTE = range(5)

# The working images, in the sets' own order, with the file each is written to
# (None: required in every set, but the board keeps neither).
IMAGES = [
    ("maincpu", "maincpu.bin"),
    ("copro_tables", "copro_tables.bin"),
    ("copro_data", "copro_data.bin"),
    ("required_a", None),
    ("required_b", None),
    ("sndcpu", "sndcpu.bin"),
    ("pcm1", "pcm1.bin"),
    ("pcm2", "pcm2.bin"),
    ("polygons", "polygons.bin"),
    ("xgu_program", "xgu_program.bin"),
    ("mpegcpu", "mpegcpu.bin"),
    ("mpeg", "mpeg.bin"),
]

# The files every set holds: (image, offset, mode), in the common listing's order.
COMMON_FILES = [
    ("copro_tables", 0, WORD_HALVES),
    ("copro_tables", 2, WORD_HALVES),
    ("required_a", 0x00000, WORD_HALVES),
    ("required_a", 0x00002, WORD_HALVES),
    ("required_a", 0x40000, WORD_HALVES),
    ("required_a", 0x40002, WORD_HALVES),
    ("required_b", 0, PLAIN),
]
COMMON_LISTING = "games/common.romset"
IO_BIOS_CRC = 0x2D093304
ADV_IO_BIOS_CRC = 0xA33F84D1

GAMES = {
    "qd": {
        "title": "Quendrive",
        "set_name": "qd",
        "listing": "games/qd/qd.romset",
        # image: (size, fill)
        "layout": {
            "maincpu": (0x2000000, 0xFF),
            "copro_tables": (0x40000, 0),
            "copro_data": (0x200000, 0),
            "required_a": (0x80000, 0),
            "required_b": (0x20000, 0),
            "sndcpu": (0xC0000, 0),
            "pcm1": (0x400000, 0),
            "pcm2": (0x400000, 0),
            "polygons": (0x1000000, 0),
            "xgu_program": (0x2000, 0),
            "mpegcpu": (0, 0),
            "mpeg": (0, 0),
        },
        "files": [
            ("maincpu", 0x200000, EVERY_SECOND_BYTE),
            ("maincpu", 0x200001, EVERY_SECOND_BYTE),
            ("maincpu", 0xFC0000, PLAIN),
            ("maincpu", 0xFE0000, PLAIN),
            ("maincpu", 0x1000000, EVERY_SECOND_BYTE),
            ("maincpu", 0x1000001, EVERY_SECOND_BYTE),
            ("maincpu", 0x1100000, EVERY_SECOND_BYTE),
            ("maincpu", 0x1100001, EVERY_SECOND_BYTE),
            ("maincpu", 0x1200000, EVERY_SECOND_BYTE),
            ("maincpu", 0x1200001, EVERY_SECOND_BYTE),
            ("maincpu", 0x1300000, EVERY_SECOND_BYTE),
            ("maincpu", 0x1300001, EVERY_SECOND_BYTE),
            ("xgu_program", 0, PLAIN),
            ("sndcpu", 0, SWAPPED_PAIRS),
            ("pcm1", 0, PLAIN),
            ("pcm2", 0, PLAIN),
            ("polygons", 0x000000, WORD_HALVES),
            ("polygons", 0x000002, WORD_HALVES),
            ("polygons", 0x400000, WORD_HALVES),
            ("polygons", 0x400002, WORD_HALVES),
            ("polygons", 0x800000, WORD_HALVES),
            ("polygons", 0x800002, WORD_HALVES),
            ("polygons", 0xC00000, WORD_HALVES),
            ("polygons", 0xC00002, WORD_HALVES),
            ("copro_data", 0, EVERY_FOURTH_BYTE),
            ("copro_data", 1, EVERY_FOURTH_BYTE),
            ("copro_data", 2, EVERY_FOURTH_BYTE),
            ("copro_data", 3, EVERY_FOURTH_BYTE),
        ],
        "io_bios": True,
        "adv_io_bios": False,
    },
}


class SetError(Exception):
    """A set or listing the program would refuse, with its message."""


def read_listing(path, expected):
    """The (name, crc, alternative name or None) lines of a listing that must hold `expected`."""
    if not os.path.isfile(path):
        raise SetError("The ROM listing %s is missing." % path)
    entries = []
    with open(path, "rb") as listing:
        lines = listing.read().decode("utf-8", "replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\r")
        fields = line.split()
        if not fields or line.lstrip(" \t").startswith("#"):
            continue
        name = fields[0]
        crc_text = fields[1] if len(fields) > 1 else ""
        alt_name = fields[2] if len(fields) > 2 else None
        good = (len(fields) <= 3 and len(crc_text) == 8
                and all(c in "0123456789abcdefABCDEF" for c in crc_text)
                and "/" not in name and (alt_name is None or "/" not in alt_name))
        if not good:
            raise SetError("The ROM listing %s is malformed at line %d." % (path, number))
        entries.append((name, int(crc_text, 16), alt_name))
    if not entries and expected:
        raise SetError(
            "The ROM listing %s names no files yet: it needs one line for each of the %d files, "
            "with the name and CRC-32 from your set's published listing (tools/romset.py --list "
            "on your zip prints its members in that form)." % (path, expected))
    if len(entries) != expected:
        raise SetError("The ROM listing %s should name %d files but names %d."
                       % (path, expected, len(entries)))
    return entries


def open_archive(path):
    """The archive and its members as (bare name, crc, info), in directory order."""
    try:
        archive = zipfile.ZipFile(path)
    except PermissionError:
        raise SetError("Couldn't read %s: its permissions don't let this program read it." % path)
    except (OSError, zipfile.BadZipFile, ValueError):
        raise SetError("Couldn't read %s as a zip file." % path)
    members = []
    for info in archive.infolist():
        if info.is_dir():
            continue
        members.append((info.filename.replace("\\", "/").rsplit("/", 1)[-1], info.CRC, info))
    return archive, members


def find_member(archives, crc, name, alt_name):
    """The first member with the CRC-32 and one of the names, else with the CRC-32 alone."""
    for archive, members in archives:
        for member in members:
            if member[1] == crc and member[0] in (name, alt_name):
                return archive, member
    for archive, members in archives:
        for member in members:
            if member[1] == crc:
                return archive, member
    return None


def unpack(found):
    """The member's bytes, or None when it is damaged."""
    archive, (_, crc, info) = found
    try:
        data = archive.read(info)
    except (OSError, zipfile.BadZipFile, ValueError, NotImplementedError, EOFError, zlib.error):
        return None
    if zlib.crc32(data) != crc:
        return None
    return data


def place(image, data, offset, mode):
    """Lays the file into the image by its mode, stopping at either's end."""
    if offset >= len(image):
        return
    room = len(image) - offset
    size = len(data)
    if mode == PLAIN:
        count = min(size, room)
        image[offset:offset + count] = data[:count]
    elif mode == EVERY_SECOND_BYTE:
        count = min(size, (room + 1) // 2)
        image[offset:offset + 2 * count:2] = data[:count]
    elif mode == WORD_HALVES:
        pairs = min(size // 2, (room + 2) // 4)
        image[offset:offset + 4 * pairs:4] = data[0:2 * pairs:2]
        image[offset + 1:offset + 1 + 4 * pairs:4] = data[1:2 * pairs:2]
    elif mode == SWAPPED_PAIRS:
        pairs = min(size // 2, room // 2)
        image[offset:offset + 2 * pairs:2] = data[1:2 * pairs:2]
        image[offset + 1:offset + 1 + 2 * pairs:2] = data[0:2 * pairs:2]
    elif mode == EVERY_FOURTH_BYTE:
        count = min(size, (room + 3) // 4)
        image[offset:offset + 4 * count:4] = data[:count]


def incomplete_message(game, missing):
    message = "This isn't a complete %s set (the \"%s\" set). Missing: " % (
        game["title"], game["set_name"])
    message += ", ".join(missing[:4])
    if len(missing) > 4:
        message += " and %d more" % (len(missing) - 4)
    return message + "."


def build_images(game_id, assets, zip_path):
    """The extracted images by file name, built as the program builds them from
    the zip and the BIOS zip beside it."""
    game = GAMES[game_id]
    common_path = os.path.join(assets, COMMON_LISTING)
    common = read_listing(common_path, len(COMMON_FILES) + 2)
    if common[-2][1] != IO_BIOS_CRC or common[-1][1] != ADV_IO_BIOS_CRC:
        raise SetError("The ROM listing %s does not end with the two I/O board firmware images."
                       % common_path)
    own = read_listing(os.path.join(assets, game["listing"]), len(game["files"]))

    paths = [zip_path]
    bios_zip = "karvexio2.zip" if game["adv_io_bios"] else "karvexio.zip"
    beside = os.path.join(os.path.dirname(os.path.abspath(zip_path)), bios_zip)
    if os.path.isfile(beside):
        paths.append(beside)
    archives = [open_archive(path) for path in paths]

    found, missing = [], []
    for placements, names in ((COMMON_FILES, common), (game["files"], own)):
        for placement, (name, crc, alt_name) in zip(placements, names):
            member = find_member(archives, crc, name, alt_name)
            if member:
                found.append((placement, name, member))
            else:
                named = any(m[0] == name for _, members in archives for m in members)
                missing.append(name + (" (a different version)" if named else ""))

    images = {}
    for image_name, _ in IMAGES:
        size, fill = game["layout"][image_name]
        images[image_name] = bytearray([fill]) * size
    # The first damaged member in table order ends the load, whatever is missing.
    for (image_name, offset, mode), name, member in found:
        data = unpack(member)
        if data is None:
            raise SetError("The zip's copy of %s is damaged." % name)
        if image_name not in ("required_a", "required_b"):
            place(images[image_name], data, offset, mode)
    if missing:
        raise SetError(incomplete_message(game, missing))

    for wanted, line, label, zip_name, file_name in (
            (game["io_bios"], common[-2], "Karvex I/O BIOS", "karvexio.zip", "ioboard.bin"),
            (game["adv_io_bios"], common[-1], "Advanced Karvex I/O BIOS", "karvexio2.zip",
             "ioboard2.bin")):
        if not wanted:
            continue
        member = find_member(archives, line[1], line[0], None)
        data = unpack(member) if member else None
        if data is None:
            raise SetError("Missing or damaged %s %s (%s)." % (label, line[0], zip_name))
        images[file_name] = bytearray(data)
    written = {file_name: images[name] for name, file_name in IMAGES if file_name and images[name]}
    written.update((name, data) for name, data in images.items() if name.endswith(".bin"))
    return written


def list_zip(zip_path, out):
    _, members = open_archive(zip_path)
    out.write("# The members of %s: each one's size in bytes, then \"<name> <crc32>\".\n"
              % os.path.basename(zip_path))
    for name, crc, info in members:
        out.write("# %d bytes\n%s %08x\n" % (info.file_size, name, crc))


def write_game(game_id, assets, zip_path, folder):
    images = build_images(game_id, assets, zip_path)
    os.makedirs(folder, exist_ok=True)
    written = 0
    for file_name, data in images.items():
        path = os.path.join(folder, file_name)
        # Through a temporary file, so that a folder never holds half an image.
        with open(path + ".tmp", "wb") as out:
            out.write(data)
        os.replace(path + ".tmp", path)
        written += 1
    return written


def usage():
    sys.stderr.write("usage: tools/romset.py --list ZIP\n"
                     "       tools/romset.py [--assets FOLDER] --game ID ZIP FOLDER\n")
    return 2


def main(arguments):
    source_assets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    assets = os.path.normpath(source_assets)
    if len(arguments) >= 2 and arguments[0] == "--assets":
        assets = arguments[1]
        arguments = arguments[2:]
    try:
        if len(arguments) == 2 and arguments[0] == "--list":
            list_zip(arguments[1], sys.stdout)
            return 0
        if len(arguments) == 4 and arguments[0] == "--game":
            game_id, zip_path, folder = arguments[1:]
            if game_id not in GAMES:
                sys.stderr.write("romset.py: no game \"%s\"; known: %s\n"
                                 % (game_id, ", ".join(sorted(GAMES))))
                return 2
            count = write_game(game_id, assets, zip_path, folder)
            print("wrote %d images into %s" % (count, folder))
            return 0
    except SetError as error:
        sys.stderr.write("romset.py: %s\n" % error)
        return 1
    except OSError as error:
        sys.stderr.write("romset.py: %s\n" % error)
        return 1
    return usage()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
