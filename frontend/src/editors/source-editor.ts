// The source editor of an HTML field: CodeMirror with its HTML language, lines wrapped, Tab
// indenting (Escape and then Tab leaves the field, CodeMirror's way for keyboard users) and the
// markup check's problem marked at its line. Imported only when a field opens, so the first
// screen does not carry it.
import { Compartment, EditorState } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { defaultHighlightStyle, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { html } from '@codemirror/lang-html';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { adoptCodeMirrorStyles } from './adopted-styles';

adoptCodeMirrorStyles();

export interface SourceEditorOptions {
  parent: HTMLElement;
  text: string;
  dir: 'ltr' | 'rtl';
  attributes: Record<string, string>;
  onChange: (text: string) => void;
}

export interface SourceEditor {
  setText(text: string): void;
  setAttributes(attributes: Record<string, string>): void;
  markProblem(line: number | null, message: string | null): void;
  focus(): void;
  destroy(): void;
}

export function createSourceEditor(options: SourceEditorOptions): SourceEditor {
  const attributes = new Compartment();
  let quiet = false;
  const view = new EditorView({
    parent: options.parent,
    state: EditorState.create({
      doc: options.text,
      extensions: [
        history(),
        keymap.of([indentWithTab, ...defaultKeymap, ...historyKeymap]),
        indentUnit.of('  '),
        html({ autoCloseTags: false }),
        syntaxHighlighting(defaultHighlightStyle),
        EditorView.lineWrapping,
        lintGutter(),
        EditorView.editorAttributes.of({ dir: options.dir }),
        attributes.of(EditorView.contentAttributes.of(options.attributes)),
        EditorView.updateListener.of((u) => {
          if (u.docChanged && !quiet) options.onChange(u.state.doc.toString());
        }),
      ],
    }),
  });
  return {
    setText(text) {
      if (text === view.state.doc.toString()) return;
      quiet = true;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      quiet = false;
    },
    setAttributes(next) {
      view.dispatch({ effects: attributes.reconfigure(EditorView.contentAttributes.of(next)) });
    },
    markProblem(line, message) {
      const doc = view.state.doc;
      const diagnostics =
        message === null
          ? []
          : [(() => {
              const at = doc.line(Math.min(Math.max(line ?? 1, 1), doc.lines));
              return { from: at.from, to: at.to, severity: 'error' as const, message };
            })()];
      view.dispatch(setDiagnostics(view.state, diagnostics));
    },
    focus() {
      view.focus();
    },
    destroy() {
      view.destroy();
    },
  };
}
