// The visual editor of an HTML field: Tiptap on ProseMirror with the document model of
// visual-markup.ts. Imported only when a field opens in visual mode.
import { Editor, Extension } from '@tiptap/core';
import { readForVisual, toDoc, visualExtensions, writeBack, type VisualBlocks } from './visual-markup';

export { readForVisual };

export type VisualCommand =
  | 'paragraph' | 'heading2' | 'heading3' | 'bold' | 'italic' | 'bulletList' | 'orderedList'
  | 'table' | 'addRow' | 'addColumn' | 'deleteTable';

export interface VisualEditorOptions {
  parent: HTMLElement;
  text: string;
  // The text as read; null when the person chose to let the editor write it anew.
  blocks: VisualBlocks | null;
  attributes: Record<string, string>;
  onChange: (text: string) => void;
  onSelection: () => void;
}

export interface VisualEditor {
  setText(text: string, blocks: VisualBlocks | null): void;
  setAttributes(attributes: Record<string, string>): void;
  run(command: VisualCommand): void;
  setLink(href: string | null): void;
  linkHref(): string | null;
  isActive(command: VisualCommand | 'link'): boolean;
  inTable(): boolean;
  focus(): void;
  destroy(): void;
}

const NEW_TEXT: VisualBlocks = { lead: '', blocks: [], separators: [], trail: '' };

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Tab moves between table cells and list levels, so a keyboard user leaves the field as in the
// source editor: Escape, then Tab (or Shift-Tab) within two seconds.
function leaveByKeyboard() {
  let armedUntil = 0;
  const leave = (dom: HTMLElement, backwards: boolean): boolean => {
    if (Date.now() > armedUntil) return false;
    armedUntil = 0;
    const all = Array.from(document.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => el !== dom && !dom.contains(el) && el.offsetParent !== null);
    const after = (el: HTMLElement) => Boolean(dom.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
    const target = backwards ? all.filter((el) => !after(el)).pop() : all.find(after);
    target?.focus();
    return target !== undefined;
  };
  return Extension.create({
    name: 'leaveByKeyboard',
    priority: 1000,
    addKeyboardShortcuts() {
      return {
        Escape: () => {
          armedUntil = Date.now() + 2000;
          return false;
        },
        Tab: () => leave(this.editor.view.dom, false),
        'Shift-Tab': () => leave(this.editor.view.dom, true),
      };
    },
  });
}

export function createVisualEditor(options: VisualEditorOptions): VisualEditor {
  let source = options.text;
  let blocks = options.blocks ?? NEW_TEXT;
  const editor = new Editor({
    element: options.parent,
    extensions: [...visualExtensions(), leaveByKeyboard()],
    content: toDoc(source).toJSON(),
    injectCSS: false,
    editorProps: { attributes: { ...options.attributes, role: 'textbox', 'aria-multiline': 'true' } },
    onUpdate: ({ editor: e }) => options.onChange(writeBack(blocks, e.state.doc, source)),
    onSelectionUpdate: () => options.onSelection(),
    onTransaction: () => options.onSelection(),
  });
  const chain = () => editor.chain().focus();
  return {
    setText(text, read) {
      source = text;
      blocks = read ?? NEW_TEXT;
      editor.commands.setContent(toDoc(text).toJSON(), { emitUpdate: false });
    },
    setAttributes(attributes) {
      editor.setOptions({ editorProps: { attributes: { ...attributes, role: 'textbox', 'aria-multiline': 'true' } } });
    },
    run(command) {
      const c = chain();
      ({
        paragraph: () => c.setParagraph(),
        heading2: () => c.toggleHeading({ level: 2 }),
        heading3: () => c.toggleHeading({ level: 3 }),
        bold: () => c.toggleBold(),
        italic: () => c.toggleItalic(),
        bulletList: () => c.toggleBulletList(),
        orderedList: () => c.toggleOrderedList(),
        table: () => c.insertTable({ rows: 2, cols: 2, withHeaderRow: false }),
        addRow: () => c.addRowAfter(),
        addColumn: () => c.addColumnAfter(),
        deleteTable: () => c.deleteTable(),
      })[command]().run();
    },
    setLink(href) {
      if (href === null || href === '') chain().extendMarkRange('link').unsetLink().run();
      else chain().extendMarkRange('link').setLink({ href }).run();
    },
    linkHref() {
      return (editor.getAttributes('link').href as string | undefined) ?? null;
    },
    isActive(command) {
      if (command === 'heading2') return editor.isActive('heading', { level: 2 });
      if (command === 'heading3') return editor.isActive('heading', { level: 3 });
      return editor.isActive(command);
    },
    inTable() {
      return editor.isActive('table');
    },
    focus() {
      editor.commands.focus();
    },
    destroy() {
      editor.destroy();
    },
  };
}
