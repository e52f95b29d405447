#!/usr/bin/env python3
"""Writes the sample drawings in Samples/: a flowchart, an office floor plan
and a network diagram as Visio XML drawings (.vdx), and a release timeline
as a Visio package (.vsdx). Each drawing is a small model of shapes (geometry
in inches, fill, line, text) written out by one of two emitters."""
import os
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Samples")
PT = 1.0 / 72.0  # one point in inches


class Shape:
    def __init__(self, x, y, w, h, paths, text="", fill=None, line="#1F3A5F",
                 weight=1.0, size=10, bold=False, colour="#000000", end_arrow=0,
                 begin_arrow=0, dash=1, valign=1, align=1):
        self.x, self.y, self.w, self.h = x, y, w, h  # bottom-left corner, size
        self.paths = paths      # lists of (kind, values) in local inches
        self.text = text
        self.fill = fill        # None: no fill
        self.line = line        # None: no line
        self.weight = weight * PT
        self.size = size * PT
        self.bold = bold
        self.colour = colour
        self.end_arrow = end_arrow
        self.begin_arrow = begin_arrow
        self.dash = dash
        self.valign = valign
        self.align = align


def rect_path(w, h):
    return [[("MoveTo", (0, 0)), ("LineTo", (w, 0)), ("LineTo", (w, h)), ("LineTo", (0, h)), ("LineTo", (0, 0))]]


def box(x, y, w, h, text, fill="#DBE5F1", **kw):
    return Shape(x, y, w, h, rect_path(w, h), text, fill=fill, **kw)


def ellipse(x, y, w, h, text, fill="#C6E0B4", **kw):
    return Shape(x, y, w, h, [[("Ellipse", (w / 2, h / 2, w, h / 2, w / 2, h))]], text, fill=fill, **kw)


def diamond(x, y, w, h, text, fill="#FFE699", **kw):
    p = [("MoveTo", (w / 2, 0)), ("LineTo", (w, h / 2)), ("LineTo", (w / 2, h)), ("LineTo", (0, h / 2)),
         ("LineTo", (w / 2, 0))]
    return Shape(x, y, w, h, [p], text, fill=fill, **kw)


def polyline(points, page, **kw):
    """A line through page points, drawn in a page-sized shape."""
    pw, ph = page
    p = [("MoveTo", points[0])] + [("LineTo", pt) for pt in points[1:]]
    kw.setdefault("end_arrow", 4)
    return Shape(0, 0, pw, ph, [p], fill=None, **kw)


def label(x, y, w, h, text, **kw):
    return Shape(x, y, w, h, [], text, fill=None, line=None, **kw)


def arc(cx, cy, r, start, page, **kw):
    """A quarter circle (a door's swing) from start angle, counter-clockwise."""
    import math
    pw, ph = page
    a0 = math.radians(start)
    a1 = a0 + math.pi / 2
    p0 = (cx + r * math.cos(a0), cy + r * math.sin(a0))
    p1 = (cx + r * math.cos(a1), cy + r * math.sin(a1))
    bow = r - r * math.cos(math.pi / 4)  # the arc's distance from its chord
    return Shape(0, 0, pw, ph, [[("MoveTo", p0), ("ArcTo", (p1[0], p1[1], bow))]], fill=None, **kw)


# --- the drawings ---------------------------------------------------------

def flowchart():
    page = (8.5, 11.0)
    s = [
        label(1.0, 10.0, 6.5, 0.5, "Order handling", size=18, bold=True, colour="#1F3A5F"),
        ellipse(3.0, 8.9, 2.5, 0.7, "Order received"),
        box(3.0, 7.5, 2.5, 0.8, "Check order details"),
        diamond(3.0, 5.7, 2.5, 1.3, "Items in stock?"),
        box(3.0, 4.2, 2.5, 0.8, "Pack and ship"),
        box(6.0, 5.95, 2.0, 0.8, "Reorder from supplier", fill="#F8CBAD"),
        box(3.0, 2.9, 2.5, 0.8, "Send invoice"),
        ellipse(3.0, 1.5, 2.5, 0.7, "Done"),
        polyline([(4.25, 8.9), (4.25, 8.3)], page),
        polyline([(4.25, 7.5), (4.25, 7.0)], page),
        polyline([(4.25, 5.7), (4.25, 5.0)], page),
        polyline([(5.5, 6.35), (6.0, 6.35)], page),
        polyline([(7.0, 6.75), (7.0, 7.9), (5.5, 7.9)], page),
        polyline([(4.25, 4.2), (4.25, 3.7)], page),
        polyline([(4.25, 2.9), (4.25, 2.2)], page),
        label(4.3, 5.2, 0.6, 0.3, "Yes", size=9),
        label(5.45, 6.4, 0.6, 0.3, "No", size=9),
    ]
    return "Order Flowchart", page, s


def floor_plan():
    page = (11.0, 8.5)
    wall = dict(weight=6.0, line="#404040", end_arrow=0)
    thin = dict(weight=1.0, line="#404040", end_arrow=0)
    s = [
        label(0.5, 7.7, 10.0, 0.5, "Office, ground floor", size=16, bold=True),
        # outer walls with a gap for the entrance
        polyline([(4.5, 1.0), (1.0, 1.0), (1.0, 7.0), (10.0, 7.0), (10.0, 1.0), (5.5, 1.0)], page, **wall),
        # inner walls
        polyline([(4.0, 7.0), (4.0, 4.6)], page, **wall),
        polyline([(4.0, 3.6), (4.0, 1.0)], page, **wall),
        polyline([(7.0, 7.0), (7.0, 4.0), (8.0, 4.0)], page, **wall),
        polyline([(9.0, 4.0), (10.0, 4.0)], page, **wall),
        # doors: the leaf, open at a right angle, and its swing
        polyline([(4.0, 3.6), (3.0, 3.6)], page, **thin),
        arc(4.0, 3.6, 1.0, 90, page, **thin),
        polyline([(8.0, 4.0), (8.0, 3.0)], page, **thin),
        arc(8.0, 4.0, 1.0, 270, page, **thin),
        polyline([(4.5, 1.0), (4.5, 2.0)], page, **thin),
        arc(4.5, 1.0, 1.0, 0, page, **thin),
        # furniture
        box(1.5, 5.5, 2.0, 1.0, "Desk", fill="#E2EFDA"),
        box(1.5, 2.0, 2.0, 1.0, "Desk", fill="#E2EFDA"),
        ellipse(5.0, 5.0, 1.5, 1.5, "Table", fill="#FFF2CC"),
        box(7.5, 5.5, 2.0, 1.0, "Kitchen", fill="#DDEBF7"),
        box(7.3, 1.3, 2.3, 1.4, "Meeting room", fill="#FCE4D6"),
        label(1.2, 4.0, 2.6, 0.4, "Office A", size=12, bold=True),
        label(1.2, 1.2, 2.6, 0.4, "Office B", size=12, bold=True),
        label(4.3, 2.0, 2.4, 0.4, "Open area", size=12, bold=True),
        label(4.4, 0.3, 1.2, 0.4, "Entrance", size=10),
    ]
    return "Office Floor Plan", page, s


def network():
    page = (11.0, 8.5)
    blue = "#DDEBF7"
    s = [
        label(0.5, 7.7, 10.0, 0.5, "Branch office network", size=18, bold=True, colour="#1F3A5F"),
        ellipse(4.25, 6.3, 2.5, 1.1, "Internet", fill="#F2F2F2", line="#7F7F7F"),
        box(4.5, 4.9, 2.0, 0.7, "Router 10.0.0.1", fill="#FCE4D6"),
        box(4.5, 3.7, 2.0, 0.7, "Firewall", fill="#F8CBAD"),
        box(4.5, 2.5, 2.0, 0.7, "Switch (24 ports)", fill="#E2EFDA"),
        box(0.8, 0.8, 1.8, 0.8, "Workstation 1", fill=blue),
        box(3.1, 0.8, 1.8, 0.8, "Workstation 2", fill=blue),
        box(5.4, 0.8, 1.8, 0.8, "Printer", fill="#FFF2CC"),
        box(7.7, 0.8, 2.4, 0.8, "File server 10.0.0.10", fill="#D9D2E9"),
        polyline([(5.5, 6.3), (5.5, 5.6)], page, end_arrow=0, weight=2.0),
        polyline([(5.5, 4.9), (5.5, 4.4)], page, end_arrow=0, weight=2.0),
        polyline([(5.5, 3.7), (5.5, 3.2)], page, end_arrow=0, weight=2.0),
        polyline([(5.5, 2.5), (5.5, 2.05), (1.7, 2.05), (1.7, 1.6)], page, end_arrow=0),
        polyline([(4.0, 2.05), (4.0, 1.6)], page, end_arrow=0),
        polyline([(5.5, 2.05), (6.3, 2.05), (6.3, 1.6)], page, end_arrow=0),
        polyline([(6.3, 2.05), (8.9, 2.05), (8.9, 1.6)], page, end_arrow=0),
        label(6.7, 5.0, 2.5, 0.4, "WAN 203.0.113.7", size=9, colour="#595959"),
        label(6.7, 3.8, 2.5, 0.4, "LAN 10.0.0.0/24", size=9, colour="#595959"),
    ]
    return "Network Diagram", page, s


def timeline():
    page = (11.0, 8.5)
    s = [label(0.5, 7.6, 10.0, 0.5, "Release timeline", size=18, bold=True, colour="#1F3A5F")]
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun"]
    for i, m in enumerate(months):
        x = 2.5 + i * 1.35
        s.append(box(x, 6.6, 1.35, 0.5, m, fill="#1F3A5F", colour="#FFFFFF", bold=True, line="#FFFFFF"))
    tasks = [("Design", 0.0, 1.5, "#9BC2E6"), ("Build", 1.0, 3.0, "#A9D08E"),
             ("Test", 3.0, 1.8, "#FFD966"), ("Release", 4.8, 0.6, "#F4B084")]
    for row, (name, start, length, colour) in enumerate(tasks):
        y = 5.6 - row * 1.0
        s.append(label(0.5, y, 1.9, 0.6, name, size=12, bold=True, align=0))
        s.append(box(2.5 + start * 1.35, y + 0.05, length * 1.35, 0.5, "", fill=colour, line=None))
    s.append(polyline([(2.5 + 5.4 * 1.35, 6.5), (2.5 + 5.4 * 1.35, 1.8)], page, end_arrow=0, dash=2,
                      line="#C00000", weight=1.5))
    s.append(label(7.2, 1.2, 3.0, 0.5, "Launch: 12 June", size=11, bold=True, colour="#C00000"))
    return "Release Timeline", page, s


# --- emitters --------------------------------------------------------------

def f(v):
    return ("%.6f" % v).rstrip("0").rstrip(".") or "0"


def vdx(title, page, shapes):
    pw, ph = page
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<VisioDocument xmlns="http://schemas.microsoft.com/visio/2003/core" start="190" version="12.0" '
           'DocLangID="1033" xml:space="preserve">',
           '<DocumentProperties><Title>%s</Title><Creator>Vellumizer samples</Creator></DocumentProperties>' % escape(title),
           '<FaceNames><FaceName ID="1" Name="Arial" UnicodeRanges="-536859905 -1073711037 9 0" '
           'CharSets="1073742335 -65536" Panos="2 11 6 4 2 2 2 2 2 4" Flags="325"/></FaceNames>',
           '<Pages><Page ID="0" NameU="Page-1" Name="Page-1"><PageSheet><PageProps>'
           '<PageWidth Unit="IN">%s</PageWidth><PageHeight Unit="IN">%s</PageHeight>'
           '<PageScale Unit="IN">1</PageScale><DrawingScale Unit="IN">1</DrawingScale>'
           '</PageProps></PageSheet><Shapes>' % (f(pw), f(ph))]
    for n, s in enumerate(shapes, start=1):
        out.append('<Shape ID="%d" Type="Shape">' % n)
        out.append('<XForm><PinX>%s</PinX><PinY>%s</PinY><Width>%s</Width><Height>%s</Height>'
                   '<LocPinX>0</LocPinX><LocPinY>0</LocPinY><Angle>0</Angle><FlipX>0</FlipX><FlipY>0</FlipY>'
                   '</XForm>' % (f(s.x), f(s.y), f(s.w), f(s.h)))
        out.append('<Line><LineWeight>%s</LineWeight><LineColor>%s</LineColor><LinePattern>%d</LinePattern>'
                   '<BeginArrow>%d</BeginArrow><EndArrow>%d</EndArrow><BeginArrowSize>1</BeginArrowSize>'
                   '<EndArrowSize>1</EndArrowSize><LineCap>0</LineCap><Rounding>0</Rounding></Line>'
                   % (f(s.weight), s.line or "#000000", 0 if s.line is None else s.dash, s.begin_arrow, s.end_arrow))
        out.append('<Fill><FillForegnd>%s</FillForegnd><FillBkgnd>#FFFFFF</FillBkgnd><FillPattern>%d</FillPattern>'
                   '<ShdwPattern>0</ShdwPattern></Fill>' % (s.fill or "#FFFFFF", 0 if s.fill is None else 1))
        out.append('<TextBlock><LeftMargin>0.05</LeftMargin><RightMargin>0.05</RightMargin>'
                   '<TopMargin>0.03</TopMargin><BottomMargin>0.03</BottomMargin>'
                   '<VerticalAlign>%d</VerticalAlign></TextBlock>' % s.valign)
        out.append('<Char IX="0"><Font>1</Font><Color>%s</Color><Style>%d</Style><Size>%s</Size></Char>'
                   % (s.colour, 1 if s.bold else 0, f(s.size)))
        out.append('<Para IX="0"><HorzAlign>%d</HorzAlign></Para>' % s.align)
        for g, path in enumerate(s.paths):
            out.append('<Geom IX="%d"><NoFill>%d</NoFill><NoLine>%d</NoLine><NoShow>0</NoShow><NoSnap>0</NoSnap>'
                       % (g, 1 if s.fill is None else 0, 1 if s.line is None else 0))
            for r, (kind, v) in enumerate(path, start=1):
                if kind == "Ellipse":
                    out.append('<Ellipse IX="%d"><X>%s</X><Y>%s</Y><A>%s</A><B>%s</B><C>%s</C><D>%s</D></Ellipse>'
                               % ((r,) + tuple(f(a) for a in v)))
                elif kind == "ArcTo":
                    out.append('<ArcTo IX="%d"><X>%s</X><Y>%s</Y><A>%s</A></ArcTo>' % ((r,) + tuple(f(a) for a in v)))
                else:
                    out.append('<%s IX="%d"><X>%s</X><Y>%s</Y></%s>' % (kind, r, f(v[0]), f(v[1]), kind))
            out.append('</Geom>')
        if s.text:
            out.append('<Text>%s</Text>' % escape(s.text))
        out.append('</Shape>')
    out.append('</Shapes></Page></Pages></VisioDocument>')
    return "".join(out)


def cell(n, v, u=None):
    return '<Cell N="%s" V="%s"%s/>' % (n, v, ' U="%s"' % u if u else "")


def vsdx_page(shapes):
    out = ['<?xml version="1.0" encoding="utf-8" standalone="yes"?>',
           '<PageContents xmlns="http://schemas.microsoft.com/office/visio/2012/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xml:space="preserve">'
           '<Shapes>']
    for n, s in enumerate(shapes, start=1):
        out.append('<Shape ID="%d" Type="Shape">' % n)
        out.append(cell("PinX", f(s.x)) + cell("PinY", f(s.y)) + cell("Width", f(s.w)) + cell("Height", f(s.h))
                   + cell("LocPinX", "0") + cell("LocPinY", "0") + cell("Angle", "0"))
        out.append(cell("LineWeight", f(s.weight)) + cell("LineColor", s.line or "#000000")
                   + cell("LinePattern", str(0 if s.line is None else s.dash))
                   + cell("BeginArrow", str(s.begin_arrow)) + cell("EndArrow", str(s.end_arrow)))
        out.append(cell("FillForegnd", s.fill or "#FFFFFF") + cell("FillPattern", str(0 if s.fill is None else 1))
                   + cell("ShdwPattern", "0"))
        out.append(cell("VerticalAlign", str(s.valign)) + cell("LeftMargin", "0.05") + cell("RightMargin", "0.05"))
        out.append('<Section N="Character"><Row IX="0">%s%s%s%s</Row></Section>'
                   % (cell("Font", "Arial"), cell("Color", s.colour), cell("Style", "1" if s.bold else "0"),
                      cell("Size", f(s.size))))
        out.append('<Section N="Paragraph"><Row IX="0">%s</Row></Section>' % cell("HorzAlign", str(s.align)))
        for g, path in enumerate(s.paths):
            out.append('<Section N="Geometry" IX="%d">%s%s' % (g, cell("NoFill", "1" if s.fill is None else "0"),
                                                           cell("NoLine", "1" if s.line is None else "0")))
            for r, (kind, v) in enumerate(path, start=1):
                names = {"Ellipse": "XYABCD", "ArcTo": "XYA"}.get(kind, "XY")
                out.append('<Row T="%s" IX="%d">%s</Row>' % (kind, r, "".join(cell(c, f(a)) for c, a in zip(names, v))))
            out.append('</Section>')
        if s.text:
            out.append('<Text>%s</Text>' % escape(s.text))
        out.append('</Shape>')
    out.append('</Shapes></PageContents>')
    return "".join(out)


def vsdx(path, title, page, shapes):
    pw, ph = page
    ct = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
          '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/visio/document.xml" ContentType="application/vnd.ms-visio.drawing.main+xml"/>'
          '<Override PartName="/visio/pages/pages.xml" ContentType="application/vnd.ms-visio.pages+xml"/>'
          '<Override PartName="/visio/pages/page1.xml" ContentType="application/vnd.ms-visio.page+xml"/>'
          '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
          '</Types>')
    rels = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.microsoft.com/visio/2010/relationships/document" Target="visio/document.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
            '</Relationships>')
    core = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>%s</dc:title><dc:creator>Vellumizer samples</dc:creator>'
            '</cp:coreProperties>' % escape(title))
    document = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
                '<VisioDocument xmlns="http://schemas.microsoft.com/office/visio/2012/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xml:space="preserve">'
                '<FaceNames><FaceName NameU="Arial" Name="Arial"/></FaceNames></VisioDocument>')
    doc_rels = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="http://schemas.microsoft.com/visio/2010/relationships/pages" Target="pages/pages.xml"/>'
                '</Relationships>')
    pages = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
             '<Pages xmlns="http://schemas.microsoft.com/office/visio/2012/main" '
             'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xml:space="preserve">'
             '<Page ID="0" NameU="Page-1" Name="Page-1"><PageSheet>%s%s%s%s</PageSheet><Rel r:id="rId1"/></Page></Pages>'
             % (cell("PageWidth", f(pw), "IN"), cell("PageHeight", f(ph), "IN"), cell("PageScale", "1", "IN"),
                cell("DrawingScale", "1", "IN")))
    pages_rels = ('<?xml version="1.0" encoding="utf-8" standalone="yes"?>'
                  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                  '<Relationship Id="rId1" Type="http://schemas.microsoft.com/visio/2010/relationships/page" Target="page1.xml"/>'
                  '</Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", ct), ("_rels/.rels", rels), ("docProps/core.xml", core),
                           ("visio/document.xml", document), ("visio/_rels/document.xml.rels", doc_rels),
                           ("visio/pages/pages.xml", pages), ("visio/pages/_rels/pages.xml.rels", pages_rels),
                           ("visio/pages/page1.xml", vsdx_page(shapes))]:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))  # stable bytes run to run
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8"))


def main():
    os.makedirs(OUT, exist_ok=True)
    for make in (flowchart, floor_plan, network):
        title, page, shapes = make()
        with open(os.path.join(OUT, title + ".vdx"), "w", encoding="utf-8") as fh:
            fh.write(vdx(title, page, shapes))
    title, page, shapes = timeline()
    vsdx(os.path.join(OUT, title + ".vsdx"), title, page, shapes)


if __name__ == "__main__":
    main()
