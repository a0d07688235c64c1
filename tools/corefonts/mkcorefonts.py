#!/usr/bin/env python3
"""Writes the width files of the PDF generator's core fonts (Helvetica and its styles)
from the AFM metrics of the URW base-35 fonts (Debian package fonts-urw-base35).

    tools/corefonts/mkcorefonts.py [afm folder] [output folder]

The files are font metric files of the generator (statements "$name=value;"), one width per
Windows-1252 character code, chr(0) to chr(255); codes without a character get the width
of the blank. The generated files are committed under resources/.
"""
import os
import sys

AFM_FOLDER = "/usr/share/fonts/type1/urw-base35"
FONTS = [
    # file name, PDF base font name, AFM file
    ("helvetica.php", "Helvetica", "NimbusSans-Regular.afm"),
    ("helveticab.php", "Helvetica-Bold", "NimbusSans-Bold.afm"),
    ("helveticai.php", "Helvetica-Oblique", "NimbusSans-Italic.afm"),
    ("helveticabi.php", "Helvetica-BoldOblique", "NimbusSans-BoldItalic.afm"),
]

# Glyph names of the Windows-1252 codes 32 to 255 (None: no character at that code).
ASCII = ("space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright "
         "asterisk plus comma hyphen period slash zero one two three four five six seven eight nine "
         "colon semicolon less equal greater question at A B C D E F G H I J K L M N O P Q R S T U V "
         "W X Y Z bracketleft backslash bracketright asciicircum underscore grave a b c d e f g h i j "
         "k l m n o p q r s t u v w x y z braceleft bar braceright asciitilde").split()
HIGH = ("Euro None quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex perthousand "
        "Scaron guilsinglleft OE None Zcaron None None quoteleft quoteright quotedblleft quotedblright "
        "bullet endash emdash tilde trademark scaron guilsinglright oe None zcaron Ydieresis "
        "uni00A0 exclamdown cent sterling currency yen brokenbar section dieresis copyright ordfeminine "
        "guillemotleft logicalnot hyphen registered macron degree plusminus twosuperior threesuperior "
        "acute mu paragraph periodcentered cedilla onesuperior ordmasculine guillemotright onequarter "
        "onehalf threequarters questiondown Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla "
        "Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve "
        "Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis "
        "Yacute Thorn germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave "
        "eacute ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute "
        "ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis yacute thorn "
        "ydieresis").split()
assert len(ASCII) == 95 and len(HIGH) == 128


def glyph_names():
    names = [None] * 256
    for i, n in enumerate(ASCII):
        names[32 + i] = n
    for i, n in enumerate(HIGH):
        names[128 + i] = None if n == "None" else n
    return names


def read_afm(path):
    widths = {}
    header = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("C "):
                fields = dict(f.strip().split(" ", 1) for f in line.split(";") if f.strip())
                widths[fields["N"]] = int(float(fields["WX"]))
            else:
                key, _, value = line.strip().partition(" ")
                header[key] = value
    return header, widths


def write_font(out_path, base_name, afm_path):
    header, widths = read_afm(afm_path)
    names = glyph_names()
    blank = widths["space"]
    entries = []
    for code in range(256):
        name = names[code]
        if name is not None and name not in widths:
            sys.exit(f"{afm_path}: no glyph {name} for code {code}")
        entries.append(f"chr({code})=>{widths[name] if name else blank}")
    lines = [",".join(entries[i:i + 12]) for i in range(0, 256, 12)]
    with open(out_path, "w", newline="\n") as f:
        f.write("<?php\n")
        f.write(f"$type='Core';\n$name='{base_name}';\n")
        f.write(f"$up={int(float(header['UnderlinePosition']))};\n")
        f.write(f"$ut={int(float(header['UnderlineThickness']))};\n")
        f.write("$cw=array(\n" + ",\n".join(lines) + ");\n")
        f.write("?>\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    afm_folder = sys.argv[1] if len(sys.argv) > 1 else AFM_FOLDER
    out_folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "resources")
    for file_name, base_name, afm in FONTS:
        write_font(os.path.join(out_folder, file_name), base_name, os.path.join(afm_folder, afm))


if __name__ == "__main__":
    main()
