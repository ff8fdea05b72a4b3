"""The accessibility interface as a screen reader uses it."""

from e2e_basics import WINDOW_TIMEOUT, HarnessError, poll, pyatspi


def press(acc, action_names=("press", "click", "activate")):
    """Runs the accessible's press action, as a screen reader user would."""
    action = acc.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in action_names:
        if wanted in names:
            if not action.doAction(names.index(wanted)):
                raise HarnessError(f"action {wanted!r} on {acc.name!r} was refused")
            return
    raise HarnessError(f"{acc.name!r} has no press action, only {names}")


def is_enabled(acc):
    states = acc.getState()
    return states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)


def is_showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def extents(acc):
    """(x, y, width, height) on the screen."""
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def text_of(acc):
    """Everything the accessible says about itself: name, description and text."""
    parts = [acc.name or "", acc.description or ""]
    try:
        t = acc.queryText()
        parts.append(t.getText(0, t.characterCount))
    except NotImplementedError:
        pass
    return "\n".join(p for p in parts if p)


def labels_of(acc):
    names = []
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [rel.getTarget(i).name for i in range(rel.getNTargets())]
    return names


def value_of(acc):
    return acc.queryValue().currentValue


def choose(session, combo, text, timeout=WINDOW_TIMEOUT):
    """Picks an entry of a combo box with the mouse: open the list, click the entry."""
    click_center(session, combo)

    def shown_entry():
        for acc in _walk(combo):
            try:
                if acc.getRole() == pyatspi.ROLE_LIST_ITEM and acc.name == text and is_showing(acc):
                    return acc
            except Exception:
                pass
        return None
    entry = poll(shown_entry, timeout, f"the entry {text!r} of the open combo box")
    click_center(session, entry)
    poll(lambda: combo.name == text, timeout, f"the combo box to show {text!r}")


def _walk(root):
    stack = [root]
    while stack:
        acc = stack.pop()
        yield acc
        try:
            stack.extend(k for k in (acc.getChildAtIndex(i) for i in range(min(acc.childCount, 500)))
                         if k is not None)
        except Exception:
            pass


def click_center(session, acc):
    x, y, w, h = extents(acc)
    session.click(x + w // 2, y + h // 2)
