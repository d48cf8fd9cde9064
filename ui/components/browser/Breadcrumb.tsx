interface BreadcrumbProps {
  currentPath: readonly string[];
  onNavigate: (path: readonly string[]) => void;
}

export function Breadcrumb({ currentPath, onNavigate }: BreadcrumbProps) {
  return (
    <div class="breadcrumb">
      <button type="button" class="breadcrumb-item" onClick={() => onNavigate([])}>
        Root
      </button>
      {currentPath.map((name, i) => (
        <span key={i} class="breadcrumb-entry">
          <span class="breadcrumb-sep">/</span>
          <button type="button" class="breadcrumb-item" onClick={() => onNavigate(currentPath.slice(0, i + 1))}>
            {name}
          </button>
        </span>
      ))}
    </div>
  );
}
