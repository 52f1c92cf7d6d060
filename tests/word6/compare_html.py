#!/usr/bin/python3
# compare_html.py - counts in LibreOffice's HTML of a document: paragraphs by alignment, bold and
# italic spans, table rows by their cell count, merged cells, bordered cells. Given two
# directories of HTML files of the same names, prints the counts of each side and the differences.
import html.parser
import os
import sys


class Counts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.c = {}
        self.row = None

    def add(self, key, n=1):
        self.c[key] = self.c.get(key, 0) + n

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        style = (a.get('style') or '').replace(' ', '').lower()
        align = (a.get('align') or '').lower()
        if 'text-align:' in style:
            align = style.split('text-align:')[1].split(';')[0]
        if tag == 'p' or tag.startswith('h') and tag[1:].isdigit():
            self.add('para ' + (align if align in ('center', 'right', 'justify') else 'left'))
        elif tag in ('b', 'strong'):
            self.add('bold')
        elif tag in ('i', 'em'):
            self.add('italic')
        elif tag == 'tr':
            self.row = 0
        elif tag == 'td' or tag == 'th':
            if self.row is not None:
                self.row += 1
            if a.get('colspan') and a.get('colspan') != '1':
                self.add('merged cells')
            if 'border' in style and 'border:none' not in style:
                self.add('bordered cells')
            if a.get('bgcolor') or 'background' in style:
                self.add('shaded cells')

    def handle_endtag(self, tag):
        if tag == 'tr' and self.row is not None:
            self.add('rows of %d cells' % self.row)
            self.row = None


def counts(path):
    p = Counts()
    with open(path, encoding='utf-8', errors='replace') as f:
        p.feed(f.read())
    return p.c


def main():
    a, b = sys.argv[1], sys.argv[2]
    same = True
    for name in sorted(os.listdir(a)):
        if not name.endswith('.html') or not os.path.exists(os.path.join(b, name)):
            continue
        x, y = counts(os.path.join(a, name)), counts(os.path.join(b, name))
        diff = {k: (x.get(k, 0), y.get(k, 0)) for k in sorted(set(x) | set(y)) if x.get(k, 0) != y.get(k, 0)}
        print('%s: %s' % (name, 'same' if not diff else diff))
        same = same and not diff
    return 0 if same else 1


if __name__ == '__main__':
    sys.exit(main())
