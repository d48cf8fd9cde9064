interface SearchBarProps {
  query: string;
  showClear: boolean;
  onQueryChange: (query: string) => void;
  onSearch: () => void;
  onClear: () => void;
}

export function SearchBar({ query, showClear, onQueryChange, onSearch, onClear }: SearchBarProps) {
  return (
    <div class="search-bar">
      <input
        type="text"
        placeholder="Search files... (*.mdx, *.blp, etc)"
        value={query}
        onInput={(e) => onQueryChange(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onSearch();
        }}
      />
      <button type="button" class="btn btn-small" onClick={onSearch}>
        Search
      </button>
      {showClear && (
        <button type="button" class="btn btn-small btn-ghost" onClick={onClear}>
          Clear
        </button>
      )}
    </div>
  );
}
