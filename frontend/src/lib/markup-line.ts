// The line of the text a markup problem found by checkMarkup stands on, for the source editor to
// mark. The check itself says only what is wrong; this finds the first place it applies to.
import { isSafeLink, refusedStyle, type MarkupProblem } from './markup-check';

function lineAt(text: string, index: number): number {
  let line = 1;
  for (let i = 0; i < index && i < text.length; i++) if (text.charCodeAt(i) === 10) line++;
  return line;
}

function escaped(name: string): string {
  return name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The XML parser names the line of the first fault ("error on line 3", "Line Number 3", "3:10:").
function malformedLine(text: string): number | null {
  const doc = new DOMParser().parseFromString(`<qel-root>${text}</qel-root>`, 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0]?.textContent ?? '';
  const m = /line(?: number)?\s*(\d+)|^\s*(\d+):\d+:/i.exec(error);
  return m ? Number(m[1] ?? m[2]) : null;
}

function attributeLine(text: string, name: string, refused: (value: string) => boolean): number | null {
  const re = new RegExp(`<[^<>]*?\\s(${escaped(name)})\\s*=\\s*("[^"]*"|'[^']*')`, 'gi');
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (refused(m[2]!.slice(1, -1))) return lineAt(text, m.index + m[0].indexOf(m[1]!));
  }
  return null;
}

export function problemLine(text: string, problem: MarkupProblem): number | null {
  switch (problem.kind) {
    case 'malformed':
      return malformedLine(text);
    case 'no_element':
      return null;
    case 'forbidden_element': {
      const m = new RegExp(`<${escaped(problem.name)}(?=[\\s/>])`, 'i').exec(text);
      return m ? lineAt(text, m.index) : null;
    }
    case 'forbidden_attribute':
      return attributeLine(text, problem.name, () => true);
    case 'unsafe_link':
      return attributeLine(text, problem.name, (v) =>
        problem.name === 'srcset' ? v.split(',').some((part) => !isSafeLink(part.trim().split(/\s+/)[0] ?? '')) : !isSafeLink(v),
      );
    case 'forbidden_style':
      return attributeLine(text, 'style', (v) => refusedStyle(v) !== null);
  }
}
