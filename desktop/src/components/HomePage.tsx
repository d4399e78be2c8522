// Placeholder until the page is built; its owner replaces this file whole.
export function HomePage() {
  return (
    <section className="page">
      <header className="page-head">
        <h1 className="page-title">首页</h1>
      </header>
    </section>
  );
}
