// CodeMirror writes its styles (style-mod) into a <style> element, which the page's
// Content-Security-Policy refuses. Mounted here instead, the same rules go into one constructed
// stylesheet adopted by the document, which the policy does not govern. Same order rules as
// style-mod's: modules later in a mount take precedence; one mounted earlier keeps its place.
import { StyleModule } from 'style-mod';

const mounted: StyleModule[] = [];
let sheet: CSSStyleSheet | null = null;

function mountAdopted(root: Document | ShadowRoot, modules: StyleModule | readonly StyleModule[]): void {
  let changed = false;
  let next = 0;
  for (const module of Array.isArray(modules) ? modules : [modules]) {
    let index = mounted.indexOf(module);
    if (index > -1 && index < next) {
      mounted.splice(index, 1);
      next--;
      index = -1;
    }
    if (index === -1) {
      mounted.splice(next++, 0, module);
      changed = true;
    } else {
      next = index + 1;
    }
  }
  sheet ??= new CSSStyleSheet();
  if (changed) sheet.replaceSync(mounted.map((m) => m.getRules()).join('\n'));
  if (!root.adoptedStyleSheets.includes(sheet)) root.adoptedStyleSheets = [sheet, ...root.adoptedStyleSheets];
}

export function adoptCodeMirrorStyles(): void {
  StyleModule.mount = mountAdopted as typeof StyleModule.mount;
}
