# Shared by the bench scripts; source it after setting $repo.

# The shared folder with make-tree.py: $QORV_SHARED, else ../shared beside the repository or beside
# the main checkout of a worktree.
find_shared() {
  if [[ -n "${QORV_SHARED:-}" ]]; then echo "$QORV_SHARED"; return; fi
  local common
  common=$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  for cand in "$repo/../shared" "${common:+$common/../../shared}"; do
    [[ -n "$cand" && -f "$cand/bench/make-tree.py" ]] && { (cd "$cand" && pwd); return; }
  done
  echo "cannot find shared/bench/make-tree.py; set QORV_SHARED" >&2
  return 1
}
